#include <CommonKit/AsyncChannel.h>
#include <TessimarCore/Services/Audio/ResidentRecorderAcquisitionCoordinator.h>
#include <TestSupport/Await.h>
#include <TestSupport/TestMain.h>

#include <QCoreApplication>

#include <stdexcept>

using namespace TessimarCore;
using C = ResidentRecorderAcquisitionCoordinator;
using Failure = C::AcquisitionFailure;
using Outcome = C::RelinquishOutcome;

namespace {

// A recorder the test drives: starts and watchdog deadlines finish when the test says so.
struct FakeRecorder {
    bool active = false;
    int starts = 0;
    int stops = 0;
    int nextGeneration = 1;
    // A value settles the wait: for a start, true returns and false throws; for the watchdog, true fires.
    using Signal = CommonKit::AsyncChannel<bool>;
    std::shared_ptr<Signal> pendingStart;
    bool startLeavesRecorderStopped = false;
    std::shared_ptr<Signal> pendingWatchdog;

    C::Operations operations() {
        C::Operations ops;
        ops.isResidentRecorderActive = [this] { return active; };
        ops.startResidentRecorder = [this](C::Request, QUuid) -> QCoro::Task<> {
            ++starts;
            auto signal = std::make_shared<Signal>();
            pendingStart = signal;
            const bool runs = (co_await signal->next()).value_or(false);
            if (!runs)
                throw std::runtime_error("start failed");
            active = !startLeavesRecorderStopped;
        };
        ops.stopResidentRecorder = [this] {
            ++stops;
            active = false;
        };
        ops.awaitWatchdogDeadline = [this](quint64, CommonKit::CancellationToken token) -> QCoro::Task<bool> {
            auto deadline = std::make_shared<Signal>();
            pendingWatchdog = deadline;
            const auto registration = token.onCancel([deadline] { deadline->send(false); });
            co_return (co_await deadline->next()).value_or(false);
        };
        ops.makeGenerationID = [this] {
            return QUuid(quint32(nextGeneration++), 0, 0, 0, 0, 0, 0, 0, 0, 0, 0);
        };
        return ops;
    }
};

C::Request request(C::Claim claim) {
    return C::Request{QUuid::createUuid(), claim, false};
}

C::Request launch(const QString& id) {
    const QUuid session = QUuid::createUuid();
    return C::Request{session, C::OwnedLaunch{id, session}, false};
}

void settle() {
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
}

C::Receipt receiptOf(const C::AcquisitionResult& result) {
    if (!std::holds_alternative<C::Receipt>(result))
        throw std::runtime_error("expected a receipt");
    return std::get<C::Receipt>(result);
}

Failure failureOf(const C::AcquisitionResult& result) {
    if (!std::holds_alternative<C::Failed>(result))
        throw std::runtime_error("expected a failure");
    return std::get<C::Failed>(result).reason;
}

} // namespace

class tst_ResidentRecorderAcquisitionCoordinator : public QObject {
    Q_OBJECT

    FakeRecorder m_recorder;
    std::unique_ptr<C> m_coordinator;

private Q_SLOTS:
    void init() {
        m_recorder = FakeRecorder();
        m_coordinator = std::make_unique<C>(5000000000ull, m_recorder.operations());
    }
    void cleanup() {
        // Ends whatever the fake still keeps waiting, so no coroutine outlives the test.
        if (m_recorder.pendingStart)
            m_recorder.pendingStart->send(false);
        if (m_recorder.pendingWatchdog)
            m_recorder.pendingWatchdog->send(false);
        settle();
        m_coordinator.reset();
        settle();
    }

    void twoRequestsShareOneStart() {
        auto first = m_coordinator->acquire(request(C::PersistentClaim::home));
        auto second = m_coordinator->acquire(launch(QStringLiteral("a")));
        settle();
        QCOMPARE(m_recorder.starts, 1);
        QVERIFY(std::holds_alternative<C::Starting>(m_coordinator->snapshot()));
        QCOMPARE(std::get<C::Starting>(m_coordinator->snapshot()).claimCount, qint64(2));
        m_recorder.pendingStart->send(true);
        const C::Receipt a = receiptOf(TestSupport::await(std::move(first)));
        const C::Receipt b = receiptOf(TestSupport::await(std::move(second)));
        QCOMPARE(a.disposition, C::Disposition::created);
        QCOMPARE(b.disposition, C::Disposition::joined);
        QCOMPARE(a.generationID, b.generationID);
        QCOMPARE(m_coordinator->snapshot(), C::Snapshot(C::Active{a.generationID, 2, false}));

        const C::Receipt c =
            receiptOf(TestSupport::await(m_coordinator->acquire(request(C::PersistentClaim::pip))));
        QCOMPARE(c.disposition, C::Disposition::reused);
    }

    void duplicatesAndEqualClaims() {
        const C::Request home = request(C::PersistentClaim::home);
        auto first = m_coordinator->acquire(home);
        settle();
        QCOMPARE(failureOf(TestSupport::await(m_coordinator->acquire(home))), Failure::duplicateRequest);
        QCOMPARE(failureOf(TestSupport::await(m_coordinator->acquire(request(C::PersistentClaim::home)))),
                 Failure::claimAlreadyHeld);
        m_recorder.pendingStart->send(true);
        const C::Receipt receipt = receiptOf(TestSupport::await(std::move(first)));
        QCOMPARE(receiptOf(TestSupport::await(m_coordinator->acquire(home))), receipt); // idempotent
        C::Request sameID = home;
        sameID.claim = C::PersistentClaim::pip;
        QCOMPARE(failureOf(TestSupport::await(m_coordinator->acquire(sameID))), Failure::duplicateRequest);
        QCOMPARE(std::get<C::Active>(m_coordinator->snapshot()).claimCount, qint64(1));
    }

    void everyWaiterWithdrawnStopsTheRecorder() {
        const C::Request a = request(C::PersistentClaim::home);
        const C::Request b = request(C::PersistentClaim::pip);
        auto first = m_coordinator->acquire(a);
        auto second = m_coordinator->acquire(b);
        settle();
        QCOMPARE(m_coordinator->cancel(a.id), Outcome::retainedByOtherClaims);
        QCOMPARE(m_coordinator->cancel(b.id), Outcome::cancelledPending);
        QCOMPARE(failureOf(TestSupport::await(std::move(first))), Failure::cancelled);
        QCOMPARE(failureOf(TestSupport::await(std::move(second))), Failure::cancelled);
        m_recorder.pendingStart->send(true);
        settle();
        QCOMPARE(m_recorder.stops, 1);
        QCOMPARE(m_coordinator->snapshot(), C::Snapshot(C::Idle{}));
    }

    void watchdogQuarantinesAStuckStart() {
        auto waiting = m_coordinator->acquire(request(C::PersistentClaim::home));
        settle();
        const QUuid generation = std::get<C::Starting>(m_coordinator->snapshot()).generationID;
        QVERIFY(m_coordinator->canCommitPhysicalStart(generation));
        m_recorder.pendingWatchdog->send(true);
        QCOMPARE(failureOf(TestSupport::await(std::move(waiting))), Failure::timedOut);
        QCOMPARE(m_coordinator->snapshot(), C::Snapshot(C::Quarantined{generation}));
        QVERIFY(!m_coordinator->canCommitPhysicalStart(generation));
        QCOMPARE(failureOf(TestSupport::await(m_coordinator->acquire(request(C::PersistentClaim::pip)))),
                 Failure::quarantined);
        m_recorder.pendingStart->send(true); // the start finally returns with the recorder running
        settle();
        QCOMPARE(m_recorder.stops, 1);
        QCOMPARE(m_coordinator->snapshot(), C::Snapshot(C::Idle{}));
    }

    void startOutcomesAnswerTheWaiters_data() {
        QTest::addColumn<bool>("throws");
        QTest::addColumn<Failure>("failure");
        QTest::newRow("start failed") << true << Failure::startFailed;
        QTest::newRow("returned inactive") << false << Failure::startReturnedInactive;
    }

    void startOutcomesAnswerTheWaiters() {
        QFETCH(bool, throws);
        QFETCH(Failure, failure);
        auto waiting = m_coordinator->acquire(request(C::PersistentClaim::home));
        settle();
        m_recorder.startLeavesRecorderStopped = !throws;
        m_recorder.pendingStart->send(!throws);
        QCOMPARE(failureOf(TestSupport::await(std::move(waiting))), failure);
        QCOMPARE(m_coordinator->snapshot(), C::Snapshot(C::Idle{}));
    }

    void externalRecorderIsNeverStopped() {
        m_recorder.active = true;
        const C::Receipt receipt =
            receiptOf(TestSupport::await(m_coordinator->acquire(request(C::PersistentClaim::home))));
        QCOMPARE(receipt.disposition, C::Disposition::reused);
        QCOMPARE(m_recorder.starts, 0);
        QVERIFY(std::get<C::Active>(m_coordinator->snapshot()).externallyStarted);
        QCOMPARE(m_coordinator->release(receipt, true), Outcome::retainedExternalRecorder);
        QVERIFY(m_recorder.active);
        QCOMPARE(m_coordinator->release(receipt, true), Outcome::staleReceipt);
    }

    void adoptionWithAStopPolicy() {
        QCOMPARE(failureOf(m_coordinator->adoptActiveRecorder(request(C::PersistentClaim::home),
                                                              C::ExternalStopPolicy::stopWhenUnclaimed)),
                 Failure::adoptionRequiresActiveRecorder);
        m_recorder.active = true;
        const C::Receipt receipt = receiptOf(m_coordinator->adoptActiveRecorder(
            request(C::PersistentClaim::home), C::ExternalStopPolicy::stopWhenUnclaimed));
        QCOMPARE(m_coordinator->release(receipt, true), Outcome::stopped);
        QCOMPARE(m_recorder.stops, 1);
    }

    void releasePolicyKeepsTheRecorderResident() {
        const C::Request creator = launch(QStringLiteral("creator"));
        auto first = m_coordinator->acquire(creator);
        settle();
        m_recorder.pendingStart->send(true);
        const C::Receipt created = receiptOf(TestSupport::await(std::move(first)));
        const C::Receipt joined =
            receiptOf(TestSupport::await(m_coordinator->acquire(launch(QStringLiteral("other")))));
        QCOMPARE(joined.disposition, C::Disposition::reused);
        // The creator asks for a stop; the other launch's claim keeps it until that one leaves.
        QCOMPARE(m_coordinator->release(created, true), Outcome::retainedByOtherClaims);
        QCOMPARE(m_coordinator->release(joined, false), Outcome::stopped);
        QCOMPARE(m_recorder.stops, 1);
    }

    void withoutStopRequestTheRecorderStays() {
        auto first = m_coordinator->acquire(launch(QStringLiteral("a")));
        settle();
        m_recorder.pendingStart->send(true);
        const C::Receipt receipt = receiptOf(TestSupport::await(std::move(first)));
        QCOMPARE(m_coordinator->release(receipt, false), Outcome::retainedByReleasePolicy);
        QVERIFY(m_recorder.active);
        const C::Receipt reused =
            receiptOf(TestSupport::await(m_coordinator->acquire(launch(QStringLiteral("b")))));
        QCOMPARE(reused.disposition, C::Disposition::reused);
        QCOMPARE(m_coordinator->release(reused, true),
                 Outcome::retainedByReleasePolicy); // reused: no right to stop
        QCOMPARE(m_coordinator->cancel(QUuid::createUuid()), Outcome::requestNotFound);
    }

    void recorderThatStoppedByItselfIsForgotten() {
        auto first = m_coordinator->acquire(request(C::PersistentClaim::home));
        settle();
        m_recorder.pendingStart->send(true);
        const C::Receipt receipt = receiptOf(TestSupport::await(std::move(first)));
        m_recorder.active = false;
        QVERIFY(std::holds_alternative<C::Active>(m_coordinator->snapshot())); // no normalisation here
        QCOMPARE(m_coordinator->resetAfterRecorderStopped(QUuid::createUuid()),
                 C::StopResetOutcome::staleGeneration);
        auto next = m_coordinator->acquire(request(C::PersistentClaim::pip));
        settle();
        QCOMPARE(m_recorder.starts, 2);
        m_recorder.pendingStart->send(true);
        QVERIFY(receiptOf(TestSupport::await(std::move(next))).generationID != receipt.generationID);
        QCOMPARE(m_coordinator->resetAfterRecorderStopped(receipt.generationID),
                 C::StopResetOutcome::staleGeneration);
        const QUuid current = std::get<C::Active>(m_coordinator->snapshot()).generationID;
        QCOMPARE(m_coordinator->resetAfterRecorderStopped(current), C::StopResetOutcome::recorderStillActive);
        m_recorder.active = false;
        QCOMPARE(m_coordinator->resetAfterRecorderStopped(current), C::StopResetOutcome::reset);
        QCOMPARE(m_coordinator->snapshot(), C::Snapshot(C::Idle{}));
    }

    void bindingsBelongToTheirOwnSession() {
        m_recorder.active = true;
        const C::Request owned = launch(QStringLiteral("a"));
        const C::Receipt receipt = receiptOf(TestSupport::await(m_coordinator->acquire(owned)));
        const C::Receipt persistent =
            receiptOf(TestSupport::await(m_coordinator->acquire(request(C::PersistentClaim::home))));
        QVERIFY(!m_coordinator->bindAcceptedCapture(persistent, persistent.requestID));
        QVERIFY(!m_coordinator->bindAcceptedCapture(receipt, QUuid::createUuid()));
        QVERIFY(m_coordinator->bindAcceptedCapture(receipt, owned.id));
        QVERIFY(m_coordinator->bindAcceptedCapture(receipt, owned.id));
        QCOMPARE(m_coordinator->releaseAcceptedCapture(owned.id, false), Outcome::retainedByOtherClaims);
        QCOMPARE(m_coordinator->releaseAcceptedCapture(owned.id, false), Outcome::requestNotFound);
    }

    void failedReplacementKeepsTheRightToStop() {
        const C::Request failedRequest = launch(QStringLiteral("failed"));
        auto first = m_coordinator->acquire(failedRequest);
        settle();
        m_recorder.pendingStart->send(true);
        const C::Receipt failed = receiptOf(TestSupport::await(std::move(first)));
        const C::Request successorRequest = launch(QStringLiteral("successor"));
        const C::Receipt successor = receiptOf(TestSupport::await(m_coordinator->acquire(successorRequest)));
        QVERIFY(m_coordinator->bindAcceptedCapture(failed, failedRequest.id));
        QVERIFY(m_coordinator->bindAcceptedCapture(successor, successorRequest.id));

        const auto result = m_coordinator->releaseAcceptedCaptureForFailedReplacement(
            failedRequest.id, successorRequest.id, successor, true);
        QCOMPARE(result, (C::FailedReplacementReleaseResult{Outcome::retainedByOtherClaims, true}));
        // The successor joined later and cannot stop by itself, yet its release now stops the recorder.
        QCOMPARE(m_coordinator->releaseAcceptedCapture(successorRequest.id, false), Outcome::stopped);
        QCOMPARE(m_coordinator->releaseAcceptedCaptureForFailedReplacement(
                     failedRequest.id, successorRequest.id, successor, true),
                 (C::FailedReplacementReleaseResult{Outcome::requestNotFound, false}));
    }

    void cancelledCallerWithdrawsItsRequest() {
        CommonKit::CancellationSource source;
        source.cancel();
        m_recorder.active = true;
        const C::Request home = request(C::PersistentClaim::home);
        const C::Receipt granted =
            receiptOf(TestSupport::await(m_coordinator->acquire(home, source.token())));
        settle(); // the withdrawal runs on a later turn and gives the receipt back
        QCOMPARE(m_coordinator->release(granted, false), Outcome::staleReceipt);

        m_recorder.active = false;
        CommonKit::CancellationSource later;
        auto waiting = m_coordinator->acquire(request(C::PersistentClaim::pip), later.token());
        settle();
        later.cancel();
        QCOMPARE(failureOf(TestSupport::await(std::move(waiting))), Failure::cancelled);
    }

    void persistentClaimsHaveRawValues() {
        QCOMPARE(C::rawValue(C::PersistentClaim::appLifecycle), QStringLiteral("appLifecycle"));
        QCOMPARE(C::persistentClaimFromRawValue(QStringLiteral("pip")),
                 std::optional(C::PersistentClaim::pip));
        QVERIFY(!C::persistentClaimFromRawValue(QStringLiteral("Home")));
    }
};

ORVO_TEST_MAIN(tst_ResidentRecorderAcquisitionCoordinator)
#include "tst_ResidentRecorderAcquisitionCoordinator.moc"
