#include "KeyboardSessionFixture.h"

#include <CommonSettings/UserDefaults.h>
#include <TessimarCore/Models/KeyboardSession/RecordJsonReader.h>
#include <TessimarCore/Services/KeyboardSession/CaptureControlOutcomeFile.h>
#include <TessimarCore/Services/KeyboardSession/CaptureSignalSlots.h>
#include <TessimarCore/Services/KeyboardSession/StartupCancellationFence.h>
#include <TestSupport/CapturingLog.h>
#include <TestSupport/TestMain.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

using namespace TessimarCore;
using namespace KeyboardSessionTesting;
using Fence = KeyboardLaunchCaptureSessionFenceRecord;
using Reason = Fence::Reason;

namespace {

const std::optional<QString> launch = QStringLiteral("launch-1");

QString text(StartupCancellationArmResult result) {
    static const char* names[] = {"armed", "terminalAlreadyCommitted", "conflict", "storageUnavailable"};
    return QLatin1String(names[int(result)]);
}

QString text(StartupCancellationCommitResult result) {
    static const char* names[] = {"written",  "alreadyCancelled", "terminalAlreadyCommitted",
                                  "notArmed", "conflict",         "storageUnavailable"};
    return QLatin1String(names[int(result)]);
}

QString text(UnacceptedCaptureStartAbandonmentResult result) {
    static const char* names[] = {"abandoned", "alreadyAccepted", "terminalAlreadyCommitted",
                                  "staleOwnership", "unavailable"};
    return QLatin1String(names[int(result)]);
}

QString text(bool value) {
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

// How a session's fence stands: "none", "armed", "accepted", "cancelled <reason>" or "tombstone".
QString describe(const std::optional<Fence>& record) {
    if (!record)
        return QStringLiteral("none");
    if (const auto* cancelled = std::get_if<Fence::Cancelled>(&record->state))
        return QStringLiteral("cancelled ") + Fence::rawValue(cancelled->reason);
    if (record->isTerminalCommitted())
        return QStringLiteral("tombstone");
    return record->captureAcceptedAt ? QStringLiteral("accepted") : QStringLiteral("armed");
}

} // namespace

class tst_StartupCancellationFence : public QObject {
    Q_OBJECT

    ManualClock m_clock;
    std::unique_ptr<ContinuousDictationStore> m_store;
    QStringList m_posted;

    StartupCancellationFence& fence() { return m_store->startupFence(); }
    std::optional<Fence> recordOf(const QUuid& session) {
        return fence().loadStartupCancellationFence(session, m_clock.now());
    }

    // Brings a new session's fence to `prior` through the operations themselves.
    QUuid sessionIn(const QString& prior) {
        const QUuid session = QUuid::createUuid();
        if (prior == QLatin1String("none"))
            return session;
        [&] {
            QCOMPARE(fence().armStartupCancellation(session, launch, m_clock.now()),
                     StartupCancellationArmResult::armed);
        }();
        if (prior == QLatin1String("accepted") || prior == QLatin1String("tombstone"))
            fence().markStartupCaptureAccepted(session, m_clock.now());
        if (prior == QLatin1String("tombstone"))
            fence().closeAcceptedCaptureWithoutTerminal(session, m_clock.now());
        if (prior == QLatin1String("cancelled"))
            fence().commitStartupCancellation(session, launch, Reason::startupDismissed, m_clock.now());
        m_posted.clear();
        return session;
    }

    // A resident start of `session` as the requesting side leaves it: armed without a launch, its start
    // signal pending.
    CaptureStartSignal residentStart(const QUuid& session) {
        CaptureStartSignal start;
        start.sessionId = session;
        start.timestamp = m_clock.now();
        start.requiresStartupFence = true;
        return start;
    }

private Q_SLOTS:
    void init() {
        m_store = makeStore(QStringLiteral("fence"), m_clock);
        m_posted.clear();
        m_store->setStartupCancellationPoster([this](const QString& name) { m_posted << name; });
    }
    void cleanup() { m_store.reset(); }

    void stateMachine_data() {
        QTest::addColumn<QString>("prior");
        QTest::addColumn<QString>("operation");
        QTest::addColumn<QString>("result");
        QTest::addColumn<QString>("after");
        QTest::addColumn<int>("posted");
        QTest::addRow("no record, arm") << "none"
                                        << "arm"
                                        << "armed"
                                        << "armed" << 0;
        QTest::addRow("armed, arm again for the same launch") << "armed"
                                                              << "arm"
                                                              << "armed"
                                                              << "armed" << 0;
        QTest::addRow("armed, arm for another launch") << "armed"
                                                       << "arm other"
                                                       << "conflict"
                                                       << "armed" << 0;
        QTest::addRow("armed, arm without a launch") << "armed"
                                                     << "arm none"
                                                     << "conflict"
                                                     << "armed" << 0;
        QTest::addRow("armed, accept") << "armed"
                                       << "accept"
                                       << "true"
                                       << "accepted" << 0;
        QTest::addRow("accepted, accept again") << "accepted"
                                                << "accept"
                                                << "true"
                                                << "accepted" << 0;
        QTest::addRow("armed, cancel") << "armed"
                                       << "cancel"
                                       << "written"
                                       << "cancelled startupTimedOut" << 1;
        QTest::addRow("accepted, cancel") << "accepted"
                                          << "cancel"
                                          << "written"
                                          << "cancelled startupTimedOut" << 1;
        QTest::addRow("armed, cancel for another launch") << "armed"
                                                          << "cancel other"
                                                          << "conflict"
                                                          << "armed" << 0;
        QTest::addRow("accepted, close without a final state") << "accepted"
                                                               << "close"
                                                               << "true"
                                                               << "tombstone" << 0;
        QTest::addRow("armed, close without a final state") << "armed"
                                                            << "close"
                                                            << "false"
                                                            << "armed" << 0;
        QTest::addRow("cancelled, cancel again") << "cancelled"
                                                 << "cancel"
                                                 << "alreadyCancelled"
                                                 << "cancelled startupDismissed" << 1;
        QTest::addRow("cancelled, arm") << "cancelled"
                                        << "arm"
                                        << "conflict"
                                        << "cancelled startupDismissed" << 0;
        QTest::addRow("cancelled, accept") << "cancelled"
                                           << "accept"
                                           << "false"
                                           << "cancelled startupDismissed" << 0;
        QTest::addRow("cancelled, close") << "cancelled"
                                          << "close"
                                          << "true"
                                          << "cancelled startupDismissed" << 0;
        QTest::addRow("tombstone, arm") << "tombstone"
                                        << "arm"
                                        << "terminalAlreadyCommitted"
                                        << "tombstone" << 0;
        QTest::addRow("tombstone, cancel") << "tombstone"
                                           << "cancel"
                                           << "terminalAlreadyCommitted"
                                           << "tombstone" << 0;
        QTest::addRow("no record, cancel") << "none"
                                           << "cancel"
                                           << "notArmed"
                                           << "none" << 0;
        QTest::addRow("no record, accept") << "none"
                                           << "accept"
                                           << "false"
                                           << "none" << 0;
        QTest::addRow("no record, close") << "none"
                                          << "close"
                                          << "true"
                                          << "none" << 0;
    }

    void stateMachine() {
        QFETCH(QString, prior);
        QFETCH(QString, operation);
        QFETCH(QString, result);
        QFETCH(QString, after);
        QFETCH(int, posted);
        const QUuid session = sessionIn(prior);
        const std::optional<Fence> before = recordOf(session);
        m_clock.advanceMs(2000);
        const QDateTime now = m_clock.now();
        const std::optional<QString> other = QStringLiteral("launch-2");
        QString answer;
        if (operation.startsWith(QLatin1String("arm")))
            answer =
                text(fence().armStartupCancellation(session,
                                                    operation.endsWith(QLatin1String("other"))  ? other
                                                    : operation.endsWith(QLatin1String("none")) ? std::nullopt
                                                                                                : launch,
                                                    now));
        else if (operation == QLatin1String("accept"))
            answer = text(fence().markStartupCaptureAccepted(session, now));
        else if (operation == QLatin1String("close"))
            answer = text(fence().closeAcceptedCaptureWithoutTerminal(session, now));
        else
            answer = text(fence().commitStartupCancellation(
                session, operation.endsWith(QLatin1String("other")) ? other : launch, Reason::startupTimedOut,
                now));
        QCOMPARE(answer, result);
        const std::optional<Fence> record = recordOf(session);
        QCOMPARE(describe(record), after);
        QCOMPARE(m_posted.size(), posted);
        if (posted)
            QCOMPARE(m_posted.first(),
                     QLatin1String(ContinuousDictationStore::startupCancellationNotification));
        if (record && describe(record) != describe(before)) { // a change stamps the record
            QCOMPARE(record->createdAt, after == QLatin1String("accepted") ? before->createdAt : now);
            QCOMPARE(record->expectedLaunchId, launch);
        }
        if (record && record->isCancelled())
            QVERIFY(!record->captureAcceptedAt);
    }

    void launchMatching() {
        const QUuid withLaunch = sessionIn(QStringLiteral("armed"));
        QVERIFY(fence().isStartupCancellationArmed(withLaunch, launch, m_clock.now()));
        QVERIFY(!fence().isStartupCancellationArmed(withLaunch, std::nullopt, m_clock.now()));
        const QUuid cancelled = sessionIn(QStringLiteral("cancelled"));
        QVERIFY(fence().isStartupCancellationCommitted(cancelled, std::nullopt, m_clock.now()));
        QVERIFY(fence().isStartupCancellationCommitted(cancelled, launch, m_clock.now()));
        QVERIFY(
            !fence().isStartupCancellationCommitted(cancelled, QStringLiteral("launch-2"), m_clock.now()));
        QCOMPARE(fence().observeStartupCancellation(cancelled, std::nullopt, m_clock.now()),
                 StartupCancellationObservationResult::committed);
        QCOMPARE(fence().observeStartupCancellation(cancelled, QStringLiteral("launch-2"), m_clock.now()),
                 StartupCancellationObservationResult::notCommitted);
        QCOMPARE(fence().observeStartupCancellation(withLaunch, std::nullopt, m_clock.now()),
                 StartupCancellationObservationResult::notCommitted);
    }

    void sixtyFourLiveFences() {
        const QDateTime first = m_clock.now();
        QCOMPARE(fence().armStartupCancellation(QUuid::createUuid(), std::nullopt, first),
                 StartupCancellationArmResult::armed);
        m_clock.advanceMs(10000);
        for (int index = 1; index < 64; ++index)
            QCOMPARE(fence().armStartupCancellation(QUuid::createUuid(), std::nullopt, m_clock.now()),
                     StartupCancellationArmResult::armed);
        QCOMPARE(fence().armStartupCancellation(QUuid::createUuid(), std::nullopt, m_clock.now()),
                 StartupCancellationArmResult::storageUnavailable);
        // The first fence expires 90 s after its arming, which frees a place.
        QCOMPARE(fence().armStartupCancellation(QUuid::createUuid(), std::nullopt, first.addSecs(90)),
                 StartupCancellationArmResult::armed);
    }

    void anExpiredArmCannotBeCancelled() {
        const QUuid session = sessionIn(QStringLiteral("armed"));
        QCOMPARE(fence().commitStartupCancellation(session, launch, Reason::startupTimedOut,
                                                   m_clock.now().addSecs(90)),
                 StartupCancellationCommitResult::notArmed);
        QVERIFY(m_posted.isEmpty());
    }

    void abandoningAResidentStart_data() {
        QTest::addColumn<QString>("situation");
        QTest::addColumn<QString>("result");
        QTest::addColumn<QString>("after");
        QTest::addRow("timed out with no cancel pending") << "plain"
                                                          << "abandoned"
                                                          << "cancelled startupTimedOut";
        QTest::addRow("the user's cancel the caller expects") << "user cancel"
                                                              << "abandoned"
                                                              << "cancelled startupDismissed";
        QTest::addRow("another session's cancel stays in place") << "other cancel"
                                                                 << "abandoned"
                                                                 << "cancelled startupTimedOut";
        QTest::addRow("an empty selection does not block it") << "empty selection"
                                                              << "abandoned"
                                                              << "cancelled startupTimedOut";
        QTest::addRow("an expected cancel without the user flag") << "cancel without flag"
                                                                  << "staleOwnership"
                                                                  << "armed";
        QTest::addRow("an expected cancel of another time") << "cancel other time"
                                                            << "staleOwnership"
                                                            << "armed";
        QTest::addRow("a cancel of the session the caller did not expect") << "unexpected cancel"
                                                                           << "staleOwnership"
                                                                           << "armed";
        QTest::addRow("a selection to rework") << "selection"
                                               << "staleOwnership"
                                               << "armed";
        QTest::addRow("an assistant start") << "assistant"
                                            << "staleOwnership"
                                            << "armed";
        QTest::addRow("a retry") << "retry"
                                 << "staleOwnership"
                                 << "armed";
        QTest::addRow("a start outside the fence") << "unfenced"
                                                   << "staleOwnership"
                                                   << "armed";
        QTest::addRow("another session's start") << "other start"
                                                 << "staleOwnership"
                                                 << "armed";
        QTest::addRow("a start through a launch") << "launch"
                                                  << "staleOwnership"
                                                  << "armed";
        QTest::addRow("an accepted start") << "accepted"
                                           << "alreadyAccepted"
                                           << "accepted";
        QTest::addRow("no fence") << "no fence"
                                  << "staleOwnership"
                                  << "none";
    }

    void abandoningAResidentStart() {
        QFETCH(QString, situation);
        QFETCH(QString, result);
        QFETCH(QString, after);
        const QUuid session = QUuid::createUuid();
        if (situation != QLatin1String("no fence"))
            QCOMPARE(
                fence().armStartupCancellation(
                    session, situation == QLatin1String("launch") ? launch : std::nullopt, m_clock.now()),
                StartupCancellationArmResult::armed);
        if (situation == QLatin1String("accepted"))
            QVERIFY(fence().markStartupCaptureAccepted(session, m_clock.now()));
        CaptureStartSignal start = residentStart(session);
        if (situation == QLatin1String("empty selection"))
            start.selectedText = QString();
        if (situation == QLatin1String("selection"))
            start.selectedText = QStringLiteral("rework me");
        if (situation == QLatin1String("assistant"))
            start.purpose = KeyboardCapturePurpose::orvoEcho;
        if (situation == QLatin1String("retry"))
            start.isRetry = true;
        if (situation == QLatin1String("unfenced"))
            start.requiresStartupFence = false;
        if (situation == QLatin1String("other start"))
            start.sessionId = QUuid::createUuid();
        QVERIFY(m_store->captureSignals().saveCaptureStartSignal(start));

        std::optional<CaptureCancelSignal> expected;
        const CaptureCancelSignal userCancel{session, m_clock.now(), true};
        if (situation == QLatin1String("user cancel") || situation == QLatin1String("cancel other time") ||
            situation == QLatin1String("unexpected cancel"))
            QVERIFY(m_store->captureSignals().saveCaptureCancelSignal(userCancel));
        if (situation == QLatin1String("other cancel"))
            QVERIFY(m_store->captureSignals().saveCaptureCancelSignal(
                {QUuid::createUuid(), m_clock.now(), true}));
        if (situation == QLatin1String("user cancel"))
            expected = userCancel;
        if (situation == QLatin1String("cancel without flag"))
            expected = CaptureCancelSignal{session, m_clock.now(), std::nullopt};
        if (situation == QLatin1String("cancel other time"))
            expected = CaptureCancelSignal{session, m_clock.now().addMSecs(1), true};

        const std::optional<CaptureCancelSignal> cancelBefore =
            m_store->captureSignals().loadCaptureCancelSignal();
        QCOMPARE(text(fence().abandonUnacceptedResidentCaptureStart(session, expected, m_clock.now())),
                 result);
        QCOMPARE(describe(recordOf(session)), after);
        const bool abandoned = result == QLatin1String("abandoned");
        QCOMPARE(m_posted.size(), abandoned ? 1 : 0);
        QCOMPARE(m_store->captureSignals().loadCaptureStartSignal().has_value(), !abandoned);
        QCOMPARE(m_store->captureSignals().loadCaptureCancelSignal(),
                 expected && abandoned ? std::nullopt : cancelBefore);
        if (abandoned)
            QVERIFY(!recordOf(session)->expectedLaunchId);
    }

    void theUsersCancelOfAnUnacceptedStart() {
        const QUuid session = QUuid::createUuid();
        QVERIFY(!fence().observeUnacceptedResidentCaptureCancellation());
        QVERIFY(m_store->captureSignals().saveCaptureStartSignal(residentStart(session)));
        QVERIFY(m_store->captureSignals().saveCaptureCancelSignal({session, m_clock.now(), false}));
        QVERIFY(!fence().observeUnacceptedResidentCaptureCancellation());
        QVERIFY(
            m_store->captureSignals().saveCaptureCancelSignal({QUuid::createUuid(), m_clock.now(), true}));
        QVERIFY(!fence().observeUnacceptedResidentCaptureCancellation());
        const CaptureCancelSignal userCancel{session, m_clock.now(), true};
        QVERIFY(m_store->captureSignals().saveCaptureCancelSignal(userCancel));
        QCOMPARE(fence().observeUnacceptedResidentCaptureCancellation(), userCancel);
    }

    // Stored times more than 5 s ahead of now are answered from the rebased times, and nothing is stored.
    void observingAfterTheClockWentBack() {
        const QUuid session = sessionIn(QStringLiteral("cancelled"));
        const QString statePath = *m_store->container() + QStringLiteral("/capture_control_outcome_v1.json");
        QFile state(statePath);
        QVERIFY(state.open(QIODevice::ReadOnly));
        const QByteArray before = state.readAll();
        const QDateTime muchEarlier = m_clock.now().addSecs(-3600);
        QCOMPARE(fence().observeStartupCancellation(session, std::nullopt, muchEarlier),
                 StartupCancellationObservationResult::committed);
        state.seek(0);
        QCOMPARE(state.readAll(), before);
    }

    void observingWithoutAnOutcomeFile() {
        const QString groupId = freshGroupId(QStringLiteral("no-outcome"));
        QFile blocker(containerOf(groupId));
        QVERIFY(QDir().mkpath(QFileInfo(blocker.fileName()).path()) && blocker.open(QIODevice::WriteOnly));
        ContinuousDictationStore store({groupId, m_clock.function()});
        QCOMPARE(
            store.startupFence().observeStartupCancellation(QUuid::createUuid(), std::nullopt, m_clock.now()),
            StartupCancellationObservationResult::unavailable);
        // A damaged file is unavailable too, and is left as it is.
        const QString statePath = *m_store->container() + QStringLiteral("/capture_control_outcome_v1.json");
        sessionIn(QStringLiteral("armed"));
        QFile damaged(statePath);
        QVERIFY(damaged.open(QIODevice::WriteOnly | QIODevice::Truncate));
        damaged.write("{\"schemaVersion\":");
        damaged.close();
        QCOMPARE(fence().observeStartupCancellation(QUuid::createUuid(), std::nullopt, m_clock.now()),
                 StartupCancellationObservationResult::unavailable);
        QCOMPARE(QFileInfo(statePath).size(), 17);
    }
};

ORVO_TEST_MAIN(tst_StartupCancellationFence)
#include "tst_StartupCancellationFence.moc"
