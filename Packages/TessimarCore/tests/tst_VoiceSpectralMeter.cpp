#include <TessimarCore/AudioMeterIPC/TsmVoiceMeterRing.h>
#include <TessimarCore/Services/Metering/VoiceSpectralAnalyzer.h>
#include <TessimarCore/Services/Metering/VoiceSpectralBandSmoother.h>
#include <TessimarCore/Services/Metering/VoiceSpectralMeterPipeline.h>
#include <TessimarCore/UI/VoiceSpectralMeterMixer.h>
#include <TestSupport/TestMain.h>

#include <cmath>
#include <mutex>
#include <numbers>

using namespace TessimarCore;
using Band = VoiceSpectralAnalyzer::Band;

Q_DECLARE_METATYPE(std::optional<std::vector<TessimarCore::VoiceSpectralAnalyzer::Band>>)

namespace {

std::vector<float> tone(double frequency, double rate, std::size_t count, float amplitude = 0.3f) {
    std::vector<float> samples(count);
    for (std::size_t i = 0; i < count; ++i)
        samples[i] = amplitude * float(std::sin(2 * std::numbers::pi * frequency * double(i) / rate));
    return samples;
}

// Collects what a pipeline publishes and invalidates, from its worker thread.
struct Recorder {
    std::mutex lock;
    std::vector<VoiceSpectralAnalysis> published;
    int invalidations = 0;
    std::unique_ptr<VoiceSpectralMeterPipeline> make() {
        return VoiceSpectralMeterPipeline::make(
            VoiceSpectralAnalyzer::speechBands(),
            [this](const VoiceSpectralAnalysis& analysis) {
                const std::lock_guard guard(lock);
                published.push_back(analysis);
            },
            [this] {
                const std::lock_guard guard(lock);
                ++invalidations;
            });
    }
};

bool push(VoiceSpectralMeterPipeline& pipeline, const std::vector<float>& block, double rate,
          quint64 timestamp) {
    TsmVoiceMeterRing* ring = pipeline.ring().ring();
    return TsmVoiceMeterRingPushWithAdmission(ring, TsmVoiceMeterRingAcquireAdmission(ring), block.data(),
                                              std::uint32_t(block.size()), rate, timestamp);
}

const QUuid sessionA = QUuid::fromString(QStringLiteral("{12345678-0000-0000-0000-000000000001}"));
const QUuid sessionB = QUuid::fromString(QStringLiteral("{12345678-0000-0000-0000-000000000002}"));
const QUuid sessionC = QUuid::fromString(QStringLiteral("{87654321-0000-0000-0000-000000000001}"));

} // namespace

class tst_VoiceSpectralMeter : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void analyserAcceptsOnlyValidBands_data() {
        QTest::addColumn<std::optional<std::vector<Band>>>("bands");
        QTest::addColumn<int>("bandCount"); // 0: refused
        QTest::newRow("default triangles") << std::optional<std::vector<Band>>() << 7;
        QTest::newRow("speech bands") << std::optional(VoiceSpectralAnalyzer::speechBands()) << 5;
        QTest::newRow("empty list") << std::optional(std::vector<Band>{}) << 0;
        QTest::newRow("no bin inside") << std::optional(std::vector<Band>{{100, 110}}) << 0;
        QTest::newRow("up to 8 kHz") << std::optional(std::vector<Band>{{7000, 8000}}) << 1;
        QTest::newRow("past 8 kHz") << std::optional(std::vector<Band>{{7000, 8000.5}}) << 0;
        QTest::newRow("empty band") << std::optional(std::vector<Band>{{500, 500}}) << 0;
        QTest::newRow("negative") << std::optional(std::vector<Band>{{-10, 500}}) << 0;
        QTest::newRow("not finite") << std::optional(std::vector<Band>{{0, std::nan("")}}) << 0;
    }

    void analyserAcceptsOnlyValidBands() {
        QFETCH(std::optional<std::vector<Band>>, bands);
        QFETCH(int, bandCount);
        const auto analyzer = VoiceSpectralAnalyzer::make(bands);
        QCOMPARE(analyzer ? int(analyzer->bandCount()) : 0, bandCount);
    }

    void sharedEdgesBelongToTheUpperBand() {
        const auto analyzer = VoiceSpectralAnalyzer::make(VoiceSpectralAnalyzer::speechBands());
        const int bin2500 = 80; // 80 x 31.25 Hz
        QCOMPARE(analyzer->filterWeights()[3][bin2500], 0.0f);
        QCOMPARE(analyzer->filterWeights()[4][bin2500], 1.0f);
        QCOMPARE(analyzer->filterWeights()[4][240], 1.0f); // 7500 Hz, the last band's inclusive edge
        QCOMPARE(analyzer->filterWeights()[0][0], 0.0f);
    }

    void bandsFollowTheSpectrum() {
        const auto analyzer = VoiceSpectralAnalyzer::make(VoiceSpectralAnalyzer::speechBands());
        QVERIFY(!analyzer->analyzeBandDecibels(std::vector<float>(511)));
        QVERIFY(!analyzer->analyzeBandDecibels(std::vector<float>(513)));
        const auto silence = analyzer->analyzeBandDecibels(std::vector<float>(512));
        QCOMPARE(*silence, std::vector<float>(5, -120.0f));
        QCOMPARE(*analyzer->residuals(*silence), std::vector<float>(5, 0.0f));

        const auto bands = *analyzer->analyzeBandDecibels(tone(1000, 16000, 512));
        QCOMPARE(int(std::max_element(bands.begin(), bands.end()) - bands.begin()), 2); // 630-1250 Hz
        const auto residuals = *analyzer->residuals(bands);
        for (const float r : residuals)
            QVERIFY(r > -1 && r < 1);
        QVERIFY(residuals[2] > 0);
    }

    void residualsFloorQuietBands() {
        const auto analyzer = VoiceSpectralAnalyzer::make(VoiceSpectralAnalyzer::speechBands());
        const auto floored = *analyzer->residuals({0, -60, -70, -200, 0});
        const auto exact = *analyzer->residuals({0, -60, -60, -60, 0});
        QCOMPARE(floored, exact);
        QVERIFY(!analyzer->residuals({0, 0, 0}));
        QVERIFY(!analyzer->residuals({0, 0, 0, 0, std::numeric_limits<float>::infinity()}));
    }

    void smootherRisesFastAndFallsSlowly() {
        VoiceSpectralBandSmoother smoother;
        QCOMPARE(smoother.update({-60}, 1000000), std::vector<float>{-60});
        const float rise = smoother.update({0}, 1000000 + 30000000)[0]; // 30 ms: one attack constant
        QVERIFY(std::fabs(rise - (-60 + 60 * (1 - std::exp(-1.0f)))) < 0.01f);
        const float fall = smoother.update({-60}, 1000000 + 60000000)[0]; // 30 ms of a 60 ms release
        QVERIFY(fall > -60 && fall < rise);
        QCOMPARE(smoother.update({-10}, 1), std::vector<float>{-10}); // time went back: start again
        QCOMPARE(smoother.update({-10, -20}, 5), (std::vector<float>{-10, -20}));
    }

    void sessionEpochsComeFromTheIdentifier() {
        QCOMPARE(VoiceSpectralMeterPipeline::sessionEpoch(sessionA), 0x12345678u);
        QCOMPARE(VoiceSpectralMeterPipeline::sessionEpoch(sessionA),
                 VoiceSpectralMeterPipeline::sessionEpoch(sessionB));
        QCOMPARE(VoiceSpectralMeterPipeline::sessionEpoch(
                     QUuid::fromString(QStringLiteral("{00000000-1111-2222-3333-444444444444}"))),
                 1u);
    }

    void publishesTaggedResultsAtMost30TimesASecond() {
        Recorder collected;
        auto pipeline = collected.make();
        QVERIFY(pipeline);
        pipeline->start(sessionC);
        QCOMPARE(collected.invalidations, 1);
        quint64 time = 1000000000;
        for (int i = 0; i < 4; ++i) { // 4 x 10 ms at 48 kHz: frames complete, one publication fits
            QVERIFY(push(*pipeline, tone(300, 48000, 480), 48000, time));
            time += 10000000;
        }
        pipeline->drainNow();
        {
            const std::lock_guard lock(collected.lock);
            QCOMPARE(collected.published.size(), std::size_t(1));
            QCOMPARE(collected.published[0].sessionEpoch, 0x87654321u);
            QCOMPARE(collected.published[0].residuals.size(), std::size_t(5));
            QVERIFY(collected.published[0].broadbandLevel > 0.5f);
        }
        // 44.1 kHz after 48 kHz: the format changed, one invalidation.
        QVERIFY(push(*pipeline, tone(300, 44100, 441), 44100, time + 50000000));
        pipeline->drainNow();
        QCOMPARE(collected.invalidations, 2);
        // Unsupported rates invalidate once per distinct rate.
        for (int i = 0; i < 3; ++i)
            QVERIFY(push(*pipeline, tone(300, 8000, 80), 8000, time + 60000000 + quint64(i)));
        pipeline->drainNow();
        QCOMPARE(collected.invalidations, 3);
        QVERIFY(push(*pipeline, tone(300, 16000, 160), 16000, time + 70000000));
        QVERIFY(push(*pipeline, tone(300, 8000, 80), 8000, time + 80000000));
        pipeline->drainNow();
        QCOMPARE(collected.invalidations, 4);

        pipeline->stop(sessionA); // another session's identifier: ignored
        QCOMPARE(pipeline->activeSessionEpoch(), 0x87654321u);
        pipeline->stop();
        QCOMPARE(pipeline->activeSessionEpoch(), 0u);
        QCOMPARE(collected.invalidations, 5);
        QVERIFY(!push(*pipeline, tone(300, 16000, 160), 16000, time)); // the ring is off
    }

    void mixerShapesTheBars_data() {
        QTest::addColumn<float>("level");
        QTest::addColumn<std::optional<std::vector<float>>>("residuals");
        QTest::addColumn<int>("bars");
        QTest::addColumn<bool>("reduceMotion");
        QTest::addColumn<std::vector<double>>("expected");
        const std::optional<std::vector<float>> five = std::vector<float>{0.5f, 0, 0, 0, -0.5f};
        QTest::newRow("no bars") << 0.5f << five << 0 << false << std::vector<double>{};
        QTest::newRow("one bar") << 0.7f << std::optional<std::vector<float>>() << 1 << false
                                 << std::vector<double>{0.7};
        QTest::newRow("silent") << 0.0f << five << 5 << false << std::vector<double>(5, 0.0);
        QTest::newRow("envelope of five") << 1.0f << std::optional<std::vector<float>>() << 5 << false
                                          << std::vector<double>{0.6, 0.8, 1.0, 0.8, 0.6};
        QTest::newRow("wrong count") << 0.5f << five << 7 << false
                                     << std::vector<double>{0.3, 0.3667, 0.4333, 0.5, 0.4333, 0.3667, 0.3};
        QTest::newRow("reduce motion")
            << 0.5f << five << 5 << true << std::vector<double>{0.3, 0.4, 0.5, 0.4, 0.3};
        QTest::newRow("quiet keeps the envelope")
            << 0.04f << five << 5 << false << std::vector<double>{0.024, 0.032, 0.04, 0.032, 0.024};
    }

    void mixerShapesTheBars() {
        QFETCH(float, level);
        QFETCH(std::optional<std::vector<float>>, residuals);
        QFETCH(int, bars);
        QFETCH(bool, reduceMotion);
        QFETCH(std::vector<double>, expected);
        const auto levels = VoiceSpectralMeterMixer::levels(level, residuals, bars, 1, reduceMotion);
        QCOMPARE(levels.size(), expected.size());
        for (std::size_t i = 0; i < levels.size(); ++i)
            QVERIFY2(std::fabs(levels[i] - expected[i]) < 0.001, qPrintable(QString::number(levels[i])));
    }

    void loudVoiceTakesTheSpectralShape() {
        const std::vector<float> residuals{0.9f, 0.9f, -0.9f, -0.9f, -0.9f};
        const auto levels = VoiceSpectralMeterMixer::levels(1.0f, residuals, 5, 1, false);
        QVERIFY(levels[0] > levels[4]);
        double total = 0;
        for (double v : levels) {
            QVERIFY(v >= 0 && v <= 1);
            total += v;
        }
        QVERIFY(std::fabs(total - 3.8) < 1e-9); // the envelope's total survives the clipping
    }

    void redistributionKeepsTheTotal() {
        const auto spread = VoiceSpectralMeterMixer::redistributeClippedLevels({1.5, 0.2, 0.2}, 1.9);
        QCOMPARE(spread[0], 1.0);
        QVERIFY(std::fabs(spread[1] - 0.45) < 1e-9 && std::fabs(spread[2] - 0.45) < 1e-9);
        QCOMPARE(VoiceSpectralMeterMixer::redistributeClippedLevels({1, 1}, 3), (std::vector<double>{1, 1}));
    }
};

ORVO_TEST_MAIN(tst_VoiceSpectralMeter)
#include "tst_VoiceSpectralMeter.moc"
