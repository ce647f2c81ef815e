#include <TessimarCore/Services/Audio/RecordingStopDiagnostics.h>
#include <TessimarCore/Services/History/StopAudioPersistence.h>
#include <TestSupport/Await.h>
#include <TestSupport/TestMain.h>

#include <QCoroTimer>
#include <QElapsedTimer>
#include <QThread>

#include <chrono>
#include <stdexcept>

using namespace TessimarCore;

class tst_StopAudioPersistence : public QObject {
    Q_OBJECT

    struct Calls {
        int encode = 0;
        int wrap = 0;
        int save = 0;
        QString savedFormat;
    };

    static QCoro::Task<std::optional<StopAudioPersistence::Output>>
    run(QByteArray pcm, std::function<QByteArray()> encode, QByteArray wav, bool saveWorks, Calls& calls) {
        return StopAudioPersistence::persist(
            pcm, 1234,
            [&calls, encode](const QByteArray&) {
                ++calls.encode;
                return encode();
            },
            [&calls, wav](const QByteArray&) {
                ++calls.wrap;
                return wav;
            },
            [&calls, saveWorks](QByteArray, qint64 duration,
                                QString format) -> QCoro::Task<std::optional<AudioFileInfo>> {
                ++calls.save;
                calls.savedFormat = format;
                if (!saveWorks)
                    co_return std::nullopt;
                co_return AudioFileInfo{QStringLiteral("f.") + format, duration, 3};
            });
    }

private Q_SLOTS:
    void choosesTheStoredForm_data() {
        QTest::addColumn<QByteArray>("pcm");
        QTest::addColumn<int>("encoder"); // 0 gives bytes, 1 gives nothing, 2 throws
        QTest::addColumn<QByteArray>("wav");
        QTest::addColumn<bool>("saveWorks");
        QTest::addColumn<QString>("format"); // empty: no result
        QTest::addColumn<int>("saves");
        QTest::newRow("ogg") << QByteArray("pcm") << 0 << QByteArray("wav") << true << "ogg" << 1;
        QTest::newRow("encoder throws") << QByteArray("pcm") << 2 << QByteArray("wav") << true << "wav" << 1;
        QTest::newRow("encoder gives nothing")
            << QByteArray("pcm") << 1 << QByteArray("wav") << true << "wav" << 1;
        QTest::newRow("nothing to store") << QByteArray("pcm") << 1 << QByteArray() << true << "" << 0;
        QTest::newRow("empty pcm") << QByteArray() << 0 << QByteArray("wav") << true << "" << 0;
        QTest::newRow("save fails") << QByteArray("pcm") << 0 << QByteArray("wav") << false << "ogg" << 1;
    }

    void choosesTheStoredForm() {
        QFETCH(QByteArray, pcm);
        QFETCH(int, encoder);
        QFETCH(QByteArray, wav);
        QFETCH(bool, saveWorks);
        QFETCH(QString, format);
        QFETCH(int, saves);
        Calls calls;
        const auto output = TestSupport::await(run(
            pcm,
            [encoder] {
                if (encoder == 2)
                    throw std::runtime_error("codec");
                return encoder == 0 ? QByteArray("ogg") : QByteArray();
            },
            wav, saveWorks, calls));
        QCOMPARE(calls.save, saves);
        if (format.isEmpty()) {
            QVERIFY(!output);
            return;
        }
        QVERIFY(output);
        QCOMPARE(output->format, format);
        QCOMPARE(output->audioData, format.toUtf8());
        QCOMPARE(output->file.has_value(), saveWorks);
        // A save that failed took its time as well.
        QVERIFY(output->saveDuration && *output->saveDuration >= 0);
        if (saveWorks)
            QCOMPARE(output->file->durationMS, qint64(1234));
        if (pcm.isEmpty())
            QCOMPARE(calls.encode + calls.wrap, 0);
    }

    // The save time is the save's alone: it covers the whole save and none of the encoding before it.
    void theSaveTimeIsTheSaves() {
        QElapsedTimer total;
        total.start();
        const auto output = TestSupport::await(StopAudioPersistence::persist(
            QByteArray("pcm"), 1000,
            [](const QByteArray&) {
                QThread::msleep(60);
                return QByteArray("ogg");
            },
            [](const QByteArray& pcm) { return pcm; },
            [](QByteArray, qint64 duration, QString format) -> QCoro::Task<std::optional<AudioFileInfo>> {
                co_await QCoro::sleepFor(std::chrono::milliseconds(60));
                co_return AudioFileInfo{QStringLiteral("f.") + format, duration, 3};
            }));
        const double elapsed = double(total.nsecsElapsed()) / 1e9;
        QVERIFY(output && output->saveDuration);
        // The timer may wake a little early.
        QVERIFY2(*output->saveDuration >= 0.055, qPrintable(QString::number(*output->saveDuration)));
        QVERIFY2(*output->saveDuration <= elapsed - 0.06, qPrintable(QString::number(*output->saveDuration)));
    }

    void diagnosticsPhasesRoundTrip_data() {
        QTest::addColumn<QString>("raw");
        QTest::addColumn<int>("phase"); // -1: none
        QTest::newRow("capture_epoch")
            << "capture_epoch" << int(RecordingStopDiagnostics::Phase::epochInvalidation);
        QTest::newRow("history_setup")
            << "history_setup" << int(RecordingStopDiagnostics::Phase::historySetup);
        QTest::newRow("history_persist")
            << "history_persist" << int(RecordingStopDiagnostics::Phase::historyPersistence);
        QTest::newRow("capture") << "capture" << -1;
    }

    void diagnosticsPhasesRoundTrip() {
        QFETCH(QString, raw);
        QFETCH(int, phase);
        const auto parsed = RecordingStopDiagnostics::phaseFromRawValue(raw);
        QCOMPARE(parsed.has_value(), phase >= 0);
        if (parsed)
            QCOMPARE(RecordingStopDiagnostics::rawValue(*parsed), raw);
    }

    void diagnosticsKeepTheHookOfTheBegin() {
        using D = RecordingStopDiagnostics;
        std::vector<D::Event> events;
        // Installed mid-step: not called for that step.
        D::setOnEvent({});
        D::measure(D::Phase::pcmDrain,
                   [&] { D::setOnEvent([&](const D::Event& e) { events.push_back(e); }); });
        QVERIFY(events.empty());
        // Removed mid-step: the end still arrives; so does it when the step throws.
        D::measure(D::Phase::pcmDrain, [&] { D::setOnEvent({}); });
        QCOMPARE(events.size(), std::size_t(2));
        D::setOnEvent([&](const D::Event& e) { events.push_back(e); });
        QVERIFY_THROWS_EXCEPTION(std::runtime_error,
                                 D::measure(D::Phase::historyWrite, [] { throw std::runtime_error("x"); }));
        D::setOnEvent({});
        QCOMPARE(events.size(), std::size_t(4));
        QCOMPARE(events[3].boundary, D::Boundary::end);
        QVERIFY(events[3].elapsedMilliseconds && *events[3].elapsedMilliseconds >= 0);
        QCOMPARE(D::measure(D::Phase::historyProbe, [] { return 7; }), 7);
    }
};

ORVO_TEST_MAIN(tst_StopAudioPersistence)
#include "tst_StopAudioPersistence.moc"
