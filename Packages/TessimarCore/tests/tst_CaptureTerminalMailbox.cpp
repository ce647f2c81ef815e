#include "KeyboardSessionFixture.h"

#include <TessimarCore/Services/KeyboardSession/CaptureControlOutcomeFile.h>
#include <TessimarCore/Services/KeyboardSession/CaptureSignalSlots.h>
#include <TessimarCore/Services/KeyboardSession/CaptureTerminalMailbox.h>
#include <TessimarCore/Services/KeyboardSession/KeyboardSessionLock.h>
#include <TessimarCore/Services/KeyboardSession/StartupCancellationFence.h>
#include <TestSupport/TestMain.h>

#include <future>

using namespace TessimarCore;
using namespace KeyboardSessionTesting;
using Result = CaptureTerminalCommitResult;
using ErrorCode = CaptureSessionState::ErrorCode;

class tst_CaptureTerminalMailbox : public QObject {
    Q_OBJECT

    ManualClock m_clock;
    std::unique_ptr<ContinuousDictationStore> m_store;

    CaptureTerminalMailbox& mailbox() { return m_store->terminalMailbox(); }

    CaptureControlOutcomeDocument document() {
        return CaptureControlOutcomeFile(*m_store->container() +
                                         QStringLiteral("/capture_control_outcome_v1.json"))
            .loadReadOnlySnapshot();
    }

    QUuid armedSession() {
        const QUuid session = QUuid::createUuid();
        m_store->startupFence().armStartupCancellation(session, std::nullopt, m_clock.now());
        return session;
    }

    static CaptureSessionState failed(const QUuid& session, ErrorCode code = ErrorCode::noSpeechDetected) {
        CaptureSessionState state;
        state.sessionId = session;
        state.status = CaptureSessionState::Status::failed;
        state.errorCode = code;
        state.error = QStringLiteral("No speech");
        return state;
    }

    static CaptureSessionState completed(const QUuid& session,
                                         const QString& text = QStringLiteral("Hello")) {
        CaptureSessionState state;
        state.sessionId = session;
        state.status = CaptureSessionState::Status::completed;
        state.result = text;
        return state;
    }

private Q_SLOTS:
    void init() { m_store = makeStore(QStringLiteral("mailbox"), m_clock); }
    void cleanup() { m_store.reset(); }

    // Refused before the lock is even asked for.
    void aStateThatIsNotFinalIsRefused() {
        CaptureSessionState processing = completed(armedSession());
        processing.status = CaptureSessionState::Status::processing;
        std::promise<void> held;
        std::promise<void> release;
        std::future<void> holder = std::async(std::launch::async, [&] {
            m_store->captureControlLock().run(CaptureControlLockAcquisition::blocking, [&] {
                held.set_value();
                release.get_future().wait();
                return true;
            });
        });
        held.get_future().wait();
        QCOMPARE(mailbox().commitCaptureTerminal(processing, m_clock.now()), Result::retryableStorageFailure);
        release.set_value();
        holder.get();
        QVERIFY(document().terminalEntries.empty());
    }

    void aSessionWithoutAFenceUsesTheSingleSlot() {
        const CaptureSessionState someoneElse = completed(QUuid::createUuid(), QStringLiteral("theirs"));
        m_store->captureSignals().updateCaptureSessionState(someoneElse);
        const CaptureSessionState mine = completed(QUuid::createUuid());
        QCOMPARE(mailbox().commitCaptureTerminal(mine, m_clock.now()), Result::committed);
        QCOMPARE(m_store->captureSignals().loadCaptureSessionState(), mine);
        QVERIFY(document().terminalEntries.empty());
        QVERIFY(!mailbox().loadCaptureTerminal(mine.sessionId, m_clock.now()));
    }

    void commitsOfOneSession() {
        const QUuid session = armedSession();
        const CaptureSessionState state = completed(session);
        QCOMPARE(mailbox().commitCaptureTerminal(state, m_clock.now()), Result::committed);
        QCOMPARE(mailbox().commitCaptureTerminal(state, m_clock.now()), Result::committed); // a repeat
        QCOMPARE(document().terminalEntries.size(), std::size_t(1));
        QVERIFY(document().fenceRecord(session)->isTerminalCommitted());
        QCOMPARE(mailbox().commitCaptureTerminal(completed(session, QStringLiteral("Other")), m_clock.now()),
                 Result::alreadyCommitted);
        QVERIFY(mailbox().acknowledgeCaptureTerminalProducer(state));
        QCOMPARE(mailbox().commitCaptureTerminal(state, m_clock.now()), Result::alreadyCommitted);
    }

    void aCancelledStartWins() {
        const QUuid session = armedSession();
        m_store->startupFence().commitStartupCancellation(
            session, std::nullopt, KeyboardLaunchCaptureSessionFenceRecord::Reason::startupTimedOut,
            m_clock.now());
        const CaptureControlOutcomeDocument before = document();
        QCOMPARE(mailbox().commitCaptureTerminal(completed(session), m_clock.now()), Result::cancelled);
        QCOMPARE(document(), before);
    }

    void theCommitMirrorsIntoAFreeSlot_data() {
        QTest::addColumn<QString>("slot");
        QTest::addColumn<bool>("mirrored");
        QTest::addRow("an empty slot") << "empty" << true;
        QTest::addRow("the same session's earlier state") << "same" << true;
        QTest::addRow("another session's state") << "other" << false;
    }

    void theCommitMirrorsIntoAFreeSlot() {
        QFETCH(QString, slot);
        QFETCH(bool, mirrored);
        const QUuid session = armedSession();
        CaptureSessionState earlier =
            completed(slot == QLatin1String("other") ? QUuid::createUuid() : session);
        earlier.status = CaptureSessionState::Status::recording;
        if (slot != QLatin1String("empty"))
            m_store->captureSignals().updateCaptureSessionState(earlier);
        const CaptureSessionState state = completed(session);
        QCOMPARE(mailbox().commitCaptureTerminal(state, m_clock.now()), Result::committed);
        QCOMPARE(m_store->captureSignals().loadCaptureSessionState(), mirrored ? state : earlier);
    }

    void retryTargets() {
        const QUuid session = armedSession();
        QCOMPARE(mailbox().commitCaptureTerminal(failed(session), m_clock.now()), Result::committed);
        const QUuid record = QUuid::createUuid();
        QVERIFY(!mailbox().attachCaptureTerminalRetryTarget(session, record, ErrorCode::transcriptionFailed));
        QVERIFY(mailbox().attachCaptureTerminalRetryTarget(session, record, ErrorCode::noSpeechDetected));
        const CaptureControlOutcomeDocument attached = document();
        QVERIFY(mailbox().attachCaptureTerminalRetryTarget(session, record, ErrorCode::noSpeechDetected));
        QCOMPARE(document(), attached); // the same record again writes nothing
        QVERIFY(!mailbox().attachCaptureTerminalRetryTarget(session, QUuid::createUuid(),
                                                            ErrorCode::noSpeechDetected));
        QCOMPARE(mailbox().loadCaptureTerminal(session, m_clock.now())->retryTargetRecordID, record);
        QCOMPARE(m_store->captureSignals().loadCaptureSessionState()->retryTargetRecordID, record);

        const QUuid finished = armedSession();
        QCOMPARE(mailbox().commitCaptureTerminal(completed(finished), m_clock.now()), Result::committed);
        QVERIFY(!mailbox().attachCaptureTerminalRetryTarget(finished, record, ErrorCode::noSpeechDetected));
        // A session the mailbox never held: only the single slot.
        const CaptureSessionState loose = failed(QUuid::createUuid(), ErrorCode::networkTimeout);
        m_store->captureSignals().updateCaptureSessionState(loose);
        QVERIFY(
            mailbox().attachCaptureTerminalRetryTarget(loose.sessionId, record, ErrorCode::networkTimeout));
        QCOMPARE(m_store->captureSignals().loadCaptureSessionState()->retryTargetRecordID, record);
        // Known to the fences but without an entry.
        QVERIFY(
            !mailbox().attachCaptureTerminalRetryTarget(armedSession(), record, ErrorCode::networkTimeout));
    }

    void handledAndAcknowledgedInEitherOrder_data() {
        QTest::addColumn<bool>("consumerFirst");
        QTest::addRow("the consumer handles, then the producer acknowledges") << true;
        QTest::addRow("the producer acknowledges, then the consumer handles") << false;
    }

    void handledAndAcknowledgedInEitherOrder() {
        QFETCH(bool, consumerFirst);
        const QUuid session = armedSession();
        const CaptureSessionState state = completed(session);
        QCOMPARE(mailbox().commitCaptureTerminal(state, m_clock.now()), Result::committed);
        m_clock.advanceMs(60000);
        QVERIFY(consumerFirst ? mailbox().clearCaptureTerminal(session)
                              : mailbox().acknowledgeCaptureTerminalProducer(state));
        const CaptureControlTerminalEntry entry = document().terminalEntries.at(0);
        QCOMPARE(entry.consumerHandled, consumerFirst);
        QCOMPARE(entry.producerAcknowledged, !consumerFirst);
        QCOMPARE(mailbox().loadCaptureTerminal(session, m_clock.now()).has_value(), !consumerFirst);
        if (consumerFirst)
            QVERIFY(mailbox().clearCaptureTerminal(session)); // handled again: rewritten, still there
        m_clock.advanceMs(5000);
        QVERIFY(consumerFirst ? mailbox().acknowledgeCaptureTerminalProducer(state)
                              : mailbox().clearCaptureTerminal(session));
        const CaptureControlOutcomeDocument after = document();
        QVERIFY(after.terminalEntries.empty());
        QCOMPARE(after.fenceRecord(session)->createdAt, m_clock.now()); // the tombstone refreshed
        QCOMPARE(
            m_store->startupFence().armStartupCancellation(session, std::nullopt, m_clock.now().addSecs(89)),
            StartupCancellationArmResult::terminalAlreadyCommitted);
        QVERIFY(!mailbox().clearCaptureTerminal(session));
    }

    void acknowledgingAnotherState() {
        const QUuid session = armedSession();
        QCOMPARE(mailbox().commitCaptureTerminal(completed(session), m_clock.now()), Result::committed);
        QVERIFY(mailbox().clearCaptureTerminal(session));
        QVERIFY(mailbox().acknowledgeCaptureTerminalProducer(completed(session)));
        const CaptureSessionState other = completed(session, QStringLiteral("Other"));
        QVERIFY(!mailbox().acknowledgeCaptureTerminalProducer(other)); // the tombstone still stands
        m_clock.advanceMs(90000);
        QVERIFY(mailbox().acknowledgeCaptureTerminalProducer(other)); // nothing of the session is left
    }

    void entriesLastTwelveHours() {
        const QUuid session = armedSession();
        QCOMPARE(mailbox().commitCaptureTerminal(completed(session), m_clock.now()), Result::committed);
        QVERIFY(mailbox().loadCaptureTerminal(session, m_clock.now().addSecs(43199)));
        QVERIFY(!mailbox().loadCaptureTerminal(session, m_clock.now().addSecs(43200)));
    }
};

ORVO_TEST_MAIN(tst_CaptureTerminalMailbox)
#include "tst_CaptureTerminalMailbox.moc"
