#include "KeyboardSessionFixture.h"

#include <CommonKit/UuidText.h>
#include <CommonSettings/UserDefaults.h>
#include <TessimarCore/Models/KeyboardSession/RecordJsonWriter.h>
#include <TessimarCore/Services/KeyboardSession/CaptureSignalSlots.h>
#include <TessimarCore/Services/KeyboardSession/KeyboardRecordingSlots.h>
#include <TessimarCore/Services/KeyboardSession/KeyboardSessionKeys.h>
#include <TessimarCore/Services/KeyboardSession/StartupCancellationFence.h>
#include <TestSupport/CapturingLog.h>
#include <TestSupport/TestMain.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

using namespace TessimarCore;
using namespace KeyboardSessionTesting;
namespace Keys = KeyboardSessionKeys;

class tst_CaptureSignalSlots : public QObject {
    Q_OBJECT

    ManualClock m_clock;
    std::unique_ptr<ContinuousDictationStore> m_store;

    CaptureSignalSlots& signalSlots() { return m_store->captureSignals(); }
    std::optional<QByteArray> stored(const char* key) { return m_store->defaults().data(QLatin1String(key)); }

    CaptureStartSignal startOf(const QUuid& session, bool fenced = false) {
        CaptureStartSignal start;
        start.sessionId = session;
        start.timestamp = m_clock.now();
        start.textBeforeCursor = QStringLiteral("Dear");
        if (fenced)
            start.requiresStartupFence = true;
        return start;
    }

private Q_SLOTS:
    void init() { m_store = makeStore(QStringLiteral("signals"), m_clock); }
    void cleanup() { m_store.reset(); }

    void aSaveReplacesAnotherSessionsStart() {
        const CaptureStartSignal first = startOf(QUuid::createUuid());
        const CaptureStartSignal second = startOf(QUuid::createUuid());
        const auto log = TestSupport::CapturingLog::install();
        QVERIFY(signalSlots().saveCaptureStartSignal(first));
        QVERIFY(signalSlots().saveCaptureStartSignal(second));
        TestSupport::CapturingLog::uninstall();
        QCOMPARE(signalSlots().loadCaptureStartSignal(), second);
        QCOMPARE(log->count(QStringLiteral("Capture start signal saved: sessionId=") +
                            CommonKit::uuidText(second.sessionId)),
                 1);
        QCOMPARE(*stored(Keys::captureStartSignal), *encodeRecord(second));
    }

    void theEnqueueWritesOnlyIntoAFreeSlot_data() {
        QTest::addColumn<QByteArray>("pending");
        QTest::addColumn<bool>("answer");
        QTest::addColumn<bool>("replaced");
        QTest::addRow("an empty slot takes the start") << QByteArray() << true << true;
        QTest::addRow("undecodable bytes are overwritten") << QByteArray("{oops") << true << true;
        QTest::addRow("the same session with other fields stays as queued")
            << QByteArray("same") << true << false;
        QTest::addRow("another session's start is left alone") << QByteArray("other") << false << false;
    }

    void theEnqueueWritesOnlyIntoAFreeSlot() {
        QFETCH(QByteArray, pending);
        QFETCH(bool, answer);
        QFETCH(bool, replaced);
        const CaptureStartSignal start = startOf(QUuid::createUuid());
        CaptureStartSignal queued = start;
        queued.textBeforeCursor = QStringLiteral("Hello");
        if (pending == "other")
            queued.sessionId = QUuid::createUuid();
        if (pending == "same" || pending == "other")
            QVERIFY(signalSlots().saveCaptureStartSignal(queued));
        else if (!pending.isEmpty())
            m_store->defaults().set(pending, QLatin1String(Keys::captureStartSignal));
        const std::optional<QByteArray> before = stored(Keys::captureStartSignal);
        QCOMPARE(signalSlots().enqueueCaptureStartSignalIfAbsent(start), answer);
        QCOMPARE(stored(Keys::captureStartSignal), replaced ? encodeRecord(start) : before);
    }

    void removalsOnlyOfTheCurrentRecord() {
        const CaptureStartSignal start = startOf(QUuid::createUuid());
        QVERIFY(!signalSlots().clearCaptureStartSignal(start)); // an empty slot
        QVERIFY(signalSlots().saveCaptureStartSignal(start));
        CaptureStartSignal later = start;
        later.timestamp = start.timestamp.addMSecs(1);
        QVERIFY(!signalSlots().clearCaptureStartSignal(later));
        QCOMPARE(signalSlots().loadCaptureStartSignal(), start);
        QVERIFY(signalSlots().clearCaptureStartSignal(start));
        QVERIFY(!stored(Keys::captureStartSignal));

        const CaptureCancelSignal cancel{start.sessionId, m_clock.now(), std::nullopt};
        QVERIFY(signalSlots().saveCaptureCancelSignal(cancel));
        QVERIFY(!signalSlots().clearCaptureCancelSignal({start.sessionId, m_clock.now(), false}));
        QCOMPARE(signalSlots().clearCaptureCancelSignal(cancel, CaptureControlLockAcquisition::nonBlocking),
                 std::optional(true));

        const CaptureStopSignal stop{start.sessionId, m_clock.now()};
        QVERIFY(signalSlots().saveCaptureStopSignal(stop));
        signalSlots().clearCaptureStopSignal();
        QVERIFY(!signalSlots().loadCaptureStopSignal());
        m_store->defaults().set(QByteArray("{}"), QLatin1String(Keys::captureStopSignal));
        QVERIFY(!signalSlots().clearCaptureStopSignal(stop)); // undecodable bytes stay
        QCOMPARE(stored(Keys::captureStopSignal), QByteArray("{}"));
    }

    // The suite's write lock is a folder, so writes stay in memory and every synchronize reports failure:
    // the readback alone decides, and the save warns once.
    void aFailedSynchronizeTrustsTheExactReadback() {
        const QString writeLock = m_store->defaults().filePath() + QStringLiteral(".write.lock");
        QFile::remove(writeLock);
        QVERIFY(QDir().mkpath(writeLock));
        const CaptureStartSignal start = startOf(QUuid::createUuid());
        const auto log = TestSupport::CapturingLog::install();
        QVERIFY(signalSlots().saveCaptureStartSignal(start));
        TestSupport::CapturingLog::uninstall();
        QCOMPARE(log->count(QStringLiteral(
                     "Capture start signal synchronize returned false; using exact local readback")),
                 1);
        QVERIFY(QDir().rmdir(writeLock));
    }

    void captureSessionFields_data() {
        QTest::addColumn<QByteArray>("move");
        QTest::addColumn<std::optional<qint64>>("duration");
        QTest::addColumn<std::optional<qint64>>("remaining");
        QTest::addRow("the same session keeps its progress")
            << QByteArray("same") << std::optional<qint64>(4200) << std::optional<qint64>(20);
        QTest::addRow("a new session starts from zero")
            << QByteArray("new") << std::optional<qint64>(0) << std::optional<qint64>();
        QTest::addRow("no session clears everything")
            << QByteArray("none") << std::optional<qint64>() << std::optional<qint64>();
    }

    void captureSessionFields() {
        QFETCH(QByteArray, move);
        QFETCH(std::optional<qint64>, duration);
        QFETCH(std::optional<qint64>, remaining);
        const QUuid session = QUuid::createUuid();
        m_store->recording().startRecording(false, false);
        signalSlots().updateCaptureSessionInfo(session, m_clock.now());
        QVERIFY(m_store->recording().updateCaptureProgress(session, 4200, 20));
        const std::optional<QUuid> next = move == "same"  ? std::optional(session)
                                          : move == "new" ? std::optional(QUuid::createUuid())
                                                          : std::nullopt;
        m_clock.advanceMs(700);
        signalSlots().updateCaptureSessionInfo(next, next ? std::optional(m_clock.now()) : std::nullopt);
        const BackgroundRecordingState state = *m_store->recording().loadRecordingState();
        QCOMPARE(state.activeCaptureSessionId, next);
        QCOMPARE(state.capturedDurationMS, duration);
        QCOMPARE(state.captureRemainingSeconds, remaining);
        QCOMPARE(state.heartbeat, m_clock.now());
    }

    void captureSessionFieldsNeedARecording() {
        signalSlots().updateCaptureSessionInfo(QUuid::createUuid(), m_clock.now());
        QVERIFY(!stored(Keys::recordingState));
    }

    void clearingTheCaptureFieldsOfOneSession() {
        const QUuid session = QUuid::createUuid();
        m_store->recording().startRecording(false, false);
        QVERIFY(!signalSlots().clearCaptureSessionInfo(session)); // no session stored
        signalSlots().updateCaptureSessionInfo(session, m_clock.now());
        const QByteArray before = *stored(Keys::recordingState);
        QVERIFY(!signalSlots().clearCaptureSessionInfo(QUuid::createUuid()));
        QCOMPARE(*stored(Keys::recordingState), before);
        QVERIFY(signalSlots().clearCaptureSessionInfo(session));
        const BackgroundRecordingState state = *m_store->recording().loadRecordingState();
        QVERIFY(!state.activeCaptureSessionId && !state.captureStartedAt && !state.capturedDurationMS);
    }

    void sessionStateSlot() {
        CaptureSessionState state;
        state.sessionId = QUuid::createUuid();
        state.status = CaptureSessionState::Status::recording;
        signalSlots().updateCaptureSessionState(state);
        QCOMPARE(signalSlots().loadCaptureSessionState(), state);
        state.status = CaptureSessionState::Status::failed;
        QVERIFY(signalSlots().persistLegacyCaptureSessionStateUnlocked(state));
        QCOMPARE(signalSlots().loadCaptureSessionStateUnlocked(), state);
        signalSlots().clearCaptureSessionState();
        QVERIFY(!signalSlots().loadCaptureSessionState());
    }

    // Nothing pending, or a start outside the fence: the outcome file is not even created.
    void observingWithoutTheFenceReadsNoFile() {
        QCOMPARE(signalSlots().observeCaptureControlSignals(m_clock.now()),
                 CaptureControlSignalObservation(CaptureControlSignalSnapshot{}));
        const CaptureStartSignal start = startOf(QUuid::createUuid());
        const CaptureStopSignal stop{start.sessionId, m_clock.now()};
        QVERIFY(signalSlots().saveCaptureStartSignal(start) && signalSlots().saveCaptureStopSignal(stop));
        QCOMPARE(signalSlots().observeCaptureControlSignals(m_clock.now()),
                 CaptureControlSignalObservation(
                     CaptureControlSignalSnapshot{start, stop, std::nullopt, std::nullopt}));
        QVERIFY(
            !QFileInfo::exists(*m_store->container() + QStringLiteral("/capture_control_outcome_v1.json")));
    }

    void observingAFencedStart_data() {
        QTest::addColumn<QByteArray>("fence");
        QTest::addColumn<bool>("recordShown");
        QTest::addRow("no fence record of the session") << QByteArray("none") << false;
        QTest::addRow("an armed fence") << QByteArray("armed") << true;
        QTest::addRow("a fence that has expired by now") << QByteArray("expired") << false;
    }

    void observingAFencedStart() {
        QFETCH(QByteArray, fence);
        QFETCH(bool, recordShown);
        const CaptureStartSignal start = startOf(QUuid::createUuid(), true);
        const QDateTime armedAt = m_clock.now();
        if (fence != "none")
            QCOMPARE(m_store->startupFence().armStartupCancellation(start.sessionId, QStringLiteral("launch"),
                                                                    armedAt),
                     StartupCancellationArmResult::armed);
        else
            QCOMPARE(
                m_store->startupFence().armStartupCancellation(QUuid::createUuid(), std::nullopt, armedAt),
                StartupCancellationArmResult::armed);
        QVERIFY(signalSlots().saveCaptureStartSignal(start));
        const QDateTime now = fence == "expired" ? armedAt.addSecs(90) : armedAt.addSecs(89);
        const CaptureControlSignalObservation observation = signalSlots().observeCaptureControlSignals(now);
        QVERIFY(observation);
        QCOMPARE(observation->start, start);
        QCOMPARE(observation->startFence.has_value(), recordShown);
        if (recordShown)
            QCOMPARE(observation->startFence->expectedLaunchId, QStringLiteral("launch"));
    }

    void aFencedStartWithoutAnOutcomeFileIsUnavailable() {
        const QString groupId = freshGroupId(QStringLiteral("no-outcome"));
        QFile blocker(containerOf(groupId));
        QVERIFY(QDir().mkpath(QFileInfo(blocker.fileName()).path()) && blocker.open(QIODevice::WriteOnly));
        ContinuousDictationStore store({groupId, m_clock.function()});
        QVERIFY(!store.container());
        store.defaults().set(*encodeRecord(startOf(QUuid::createUuid())),
                             QLatin1String(Keys::captureStartSignal));
        QVERIFY(store.captureSignals().observeCaptureControlSignals(m_clock.now()));
        store.defaults().set(*encodeRecord(startOf(QUuid::createUuid(), true)),
                             QLatin1String(Keys::captureStartSignal));
        QCOMPARE(store.captureSignals().observeCaptureControlSignals(m_clock.now()),
                 CaptureControlSignalObservation());
    }

    void aStartWrittenBetweenTheTwoReadsIsUnavailable() {
        const QString groupId = freshGroupId(QStringLiteral("race"));
        ChildProcess child({QStringLiteral("store"), groupId});
        QCOMPARE(child.nextLine(), QByteArray("ready"));
        bool written = false;
        ContinuousDictationStore::Configuration configuration(groupId, m_clock.function());
        configuration.betweenSignalObservationReads = [&] {
            if (!written)
                written = child.request("save-start") == "true";
        };
        ContinuousDictationStore store(configuration);
        QCOMPARE(store.captureSignals().observeCaptureControlSignals(m_clock.now()),
                 CaptureControlSignalObservation());
        QVERIFY(written);
        const CaptureControlSignalObservation settled =
            store.captureSignals().observeCaptureControlSignals(m_clock.now());
        QVERIFY(settled && settled->start);
    }
};

ORVO_TEST_MAIN(tst_CaptureSignalSlots)
#include "tst_CaptureSignalSlots.moc"
