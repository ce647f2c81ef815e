#include <TessimarCore/UI/AudioLevelMeter.h>
#include <TessimarCore/UI/AudioLevelSmoother.h>
#include <TessimarCore/UI/ProcessingAttemptTracker.h>
#include <TessimarCore/UI/ProcessingProgressCurve.h>
#include <TessimarCore/UI/WaveformLevelsInterpolation.h>
#include <TestSupport/TestMain.h>

#include <cmath>
#include <limits>

using namespace TessimarCore;

class tst_LevelDisplay : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void normalizedLevelMapsDecibels_data() {
        QTest::addColumn<float>("rms");
        QTest::addColumn<float>("floor");
        QTest::addColumn<float>("ceiling");
        QTest::addColumn<float>("level");
        QTest::newRow("zero") << 0.0f << -55.0f << -10.0f << 0.0f;
        QTest::newRow("negative") << -0.5f << -55.0f << -10.0f << 0.0f;
        QTest::newRow("ceiling below floor") << 0.5f << -10.0f << -55.0f << 0.0f;
        QTest::newRow("-60 dB") << 0.001f << -55.0f << -10.0f << 0.0f;
        QTest::newRow("-20 dB") << 0.1f << -55.0f << -10.0f << 35.0f / 45.0f;
        QTest::newRow("full scale") << 1.0f << -55.0f << -10.0f << 1.0f;
    }

    void normalizedLevelMapsDecibels() {
        QFETCH(float, rms);
        QFETCH(float, floor);
        QFETCH(float, ceiling);
        QFETCH(float, level);
        QVERIFY(std::fabs(AudioLevelMeter::normalizedLevel(rms, floor, ceiling) - level) < 1e-5f);
    }

    void smootherRisesAtOnceAndFallsExponentially() {
        double now = 10;
        AudioLevelSmoother smoother(8, [&] { return now; });
        QCOMPARE(smoother.update(1.4f), 1.0f);
        now += 0.125;
        QVERIFY(std::fabs(smoother.update(0.0f) - std::exp(-1.0f)) < 1e-5f); // 63 % of the fall in 125 ms
        const float held = smoother.level();
        QCOMPARE(smoother.update(0.0f), held); // the same clock value: dt 0
        QCOMPARE(smoother.update(0.9f), 0.9f); // a rise is never smoothed
        smoother.reset();
        now += 1;
        QCOMPARE(smoother.update(0.2f), 0.2f); // the first value after a reset is taken unchanged
        QCOMPARE(AudioLevelSmoother(8).update(-0.2f), 0.0f);
    }

    void interpolationGlidesToItsTarget() {
        WaveformLevelsInterpolation glide;
        glide.targetLevels = {0.2, 0.4};
        glide.startLevels = {0.2, 0.4};
        QCOMPARE(glide.level(5, 1), 0.4);
        glide.retarget({1.0, 0.0, 0.5}, 10, 1.0 / 30);
        QCOMPARE(glide.level(10, 0), 0.2);
        QVERIFY(std::fabs(glide.level(10 + 1.0 / 60, 0) - 0.6) < 1e-9);
        QCOMPARE(glide.level(11, 1), 0.0);
        QCOMPARE(glide.level(10, 2), 0.5); // a new bar jumps to its target
        QCOMPARE(glide.level(10, 3), 0.0);
        QCOMPARE(glide.level(10, -1), 0.0);
        glide.retarget({0.1}, 10 + 1.0 / 60, 1.0 / 30); // from wherever the bars are now
        QVERIFY(std::fabs(glide.level(10 + 1.0 / 60, 0) - 0.6) < 1e-9);
    }

    void progressFollowsTheCurve_data() {
        QTest::addColumn<double>("seconds");
        QTest::addColumn<double>("percent");
        QTest::newRow("negative") << -3.0 << 0.0;
        QTest::newRow("not a number") << std::numeric_limits<double>::quiet_NaN() << 0.0;
        QTest::newRow("0") << 0.0 << 0.0;
        QTest::newRow("0.5") << 0.5 << 40.0;
        QTest::newRow("1") << 1.0 << 80.0;
        QTest::newRow("1.5") << 1.5 << 85.0;
        QTest::newRow("2.5") << 2.5 << 92.5;
        QTest::newRow("7.5") << 7.5 << 98.5;
        QTest::newRow("10") << 10.0 << 99.0;
        QTest::newRow("1000") << 1000.0 << 99.0;
    }

    void progressFollowsTheCurve() {
        QFETCH(double, seconds);
        QFETCH(double, percent);
        QVERIFY(std::fabs(ProcessingProgressCurve::progress(seconds) - percent) < 1e-9);
        QVERIFY(ProcessingProgressCurve::progress(9.999) < 99);
    }

    void trackerOwnsOnlyTheCurrentAttempt() {
        ProcessingAttemptTracker tracker;
        const QDateTime t0 = QDateTime::fromMSecsSinceEpoch(1000, Qt::UTC);
        const QDateTime t1 = t0.addSecs(5);
        QVERIFY(!tracker.owns(QUuid::createUuid(), t0));
        const auto first = tracker.ensureStarted(t0);
        QCOMPARE(tracker.ensureStarted(t1), first);
        QVERIFY(tracker.owns(first.id, first.startedAt));
        QVERIFY(!tracker.owns(first.id, t1));
        QVERIFY(!tracker.owns(QUuid::createUuid(), first.startedAt));
        const auto second = tracker.begin(t1);
        QVERIFY(second.id != first.id);
        QVERIFY(!tracker.owns(first.id, first.startedAt));
        tracker.end();
        QVERIFY(!tracker.current());
        QVERIFY(!tracker.owns(second.id, second.startedAt));
    }
};

ORVO_TEST_MAIN(tst_LevelDisplay)
#include "tst_LevelDisplay.moc"
