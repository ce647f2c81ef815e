#include <CommonKit/CancellationToken.h>
#include <CommonKit/Completion.h>
#include <TessimarCore/Services/Streaming/StreamingASRClient.h>
#include <TessimarCore/Services/Streaming/StreamingConfigUpdateBarrier.h>
#include <TestSupport/Await.h>
#include <TestSupport/TestMain.h>

#include <stdexcept>

using namespace TessimarCore;
using CommonKit::CancellationToken;
using CommonKit::Completion;

namespace {

class UpdateFailed : public CommonKit::Error {
public:
    QString errorDescription() const override { return QStringLiteral("update failed"); }
};

// An update that records its start, waits for `gate` when given, then records its end or fails.
StreamingConfigUpdateBarrier::Operation update(std::shared_ptr<QStringList> log, QString name,
                                               std::shared_ptr<Completion<bool>> gate = nullptr,
                                               bool fails = false) {
    return [log, name, gate, fails](CancellationToken) -> QCoro::Task<> {
        const auto journal = log;
        const QString label = name;
        const auto wait = gate;
        const bool failing = fails;
        journal->append(label + QStringLiteral(" started"));
        if (wait)
            co_await CommonKit::awaitCompletion(wait);
        if (failing)
            throw UpdateFailed();
        journal->append(label + QStringLiteral(" done"));
    };
}

// How waiting for the latest update ends: "ok", "cancelled" or "failed".
QString sealOutcome(const std::shared_ptr<StreamingConfigUpdateBarrier>& barrier) {
    try {
        TestSupport::await(barrier->sealAndWait());
        return QStringLiteral("ok");
    } catch (const CommonKit::CancelledError&) {
        return QStringLiteral("cancelled");
    } catch (const UpdateFailed&) {
        return QStringLiteral("failed");
    }
}

void settle() {
    for (int i = 0; i < 5; ++i)
        QTest::qWait(0);
}

} // namespace

// The per-attempt chain of refine updates that the send loop seals before its commit.
class tst_StreamingConfigUpdateBarrier : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void updatesRunInOrderAndTheSealWaitsForThem() {
        auto barrier = StreamingConfigUpdateBarrier::make();
        auto log = std::make_shared<QStringList>();
        auto gate = std::make_shared<Completion<bool>>();
        QVERIFY(barrier->enqueue(update(log, "A", gate)));
        QVERIFY(barrier->enqueue(update(log, "B")));
        QVERIFY(log->isEmpty()); // started on a later turn, never inside enqueue
        settle();
        QCOMPARE(*log, QStringList{"A started"});
        gate->resolve(true);
        QCOMPARE(sealOutcome(barrier), QStringLiteral("ok"));
        QCOMPARE(*log, (QStringList{"A started", "A done", "B started", "B done"}));
    }

    void aFailedUpdatePoisonsTheRest() {
        auto barrier = StreamingConfigUpdateBarrier::make();
        auto log = std::make_shared<QStringList>();
        QVERIFY(barrier->enqueue(update(log, "A", nullptr, true)));
        QVERIFY(barrier->enqueue(update(log, "B")));
        QVERIFY(barrier->enqueue(update(log, "C")));
        QCOMPARE(sealOutcome(barrier), QStringLiteral("failed"));
        QCOMPARE(*log, QStringList{"A started"});
    }

    void refusedAfterSealOrInvalidate_data() {
        QTest::addColumn<QString>("end");
        QTest::newRow("sealed with wait") << "sealAndWait";
        QTest::newRow("sealed without wait") << "seal";
        QTest::newRow("invalidated") << "invalidate";
    }
    void refusedAfterSealOrInvalidate() {
        QFETCH(QString, end);
        auto barrier = StreamingConfigUpdateBarrier::make();
        auto log = std::make_shared<QStringList>();
        if (end == QLatin1String("sealAndWait"))
            QCOMPARE(sealOutcome(barrier), QStringLiteral("ok"));
        else if (end == QLatin1String("seal"))
            barrier->seal();
        else
            barrier->invalidate();
        QVERIFY(!barrier->enqueue(update(log, "late")));
        settle();
        QVERIFY(log->isEmpty());
        QCOMPARE(barrier->isSealed(), end != QLatin1String("invalidate"));
    }

    // The stop's seal marks the barrier at once and waits for nothing; an invalidated barrier stays so.
    void sealWithoutWait() {
        auto barrier = StreamingConfigUpdateBarrier::make();
        auto log = std::make_shared<QStringList>();
        auto gate = std::make_shared<Completion<bool>>();
        QVERIFY(barrier->enqueue(update(log, "A", gate)));
        settle();
        barrier->seal();
        QVERIFY(barrier->isSealed());
        QCOMPARE(*log, QStringList{"A started"});
        gate->resolve(true);
        settle();
        QCOMPARE(*log, (QStringList{"A started", "A done"}));

        auto invalidated = StreamingConfigUpdateBarrier::make();
        invalidated->invalidate();
        invalidated->seal();
        QVERIFY(!invalidated->isSealed());
        QCOMPARE(sealOutcome(invalidated), QStringLiteral("cancelled"));
    }

    // Invalidated while the latest update waits for a running one: the running one ends, then fails as
    // cancelled; the latest never runs its operation, and fails like its predecessor.
    void invalidateWhileAnUpdateWaits_data() {
        QTest::addColumn<bool>("predecessorFails");
        QTest::newRow("predecessor succeeds") << false;
        QTest::newRow("predecessor fails") << true;
    }
    void invalidateWhileAnUpdateWaits() {
        QFETCH(bool, predecessorFails);
        auto barrier = StreamingConfigUpdateBarrier::make();
        auto log = std::make_shared<QStringList>();
        auto gate = std::make_shared<Completion<bool>>();
        QVERIFY(barrier->enqueue(update(log, "A", gate, predecessorFails)));
        QVERIFY(barrier->enqueue(update(log, "B")));
        settle();
        barrier->invalidate();
        gate->resolve(true);
        settle();
        QCOMPARE(*log, predecessorFails ? QStringList{"A started"} : (QStringList{"A started", "A done"}));
        QCOMPARE(sealOutcome(barrier), QStringLiteral("cancelled"));
    }

    void updatesOfAnotherBarrierAreRefused() {
        StreamingASRClient client(nullptr);
        auto barrier = StreamingConfigUpdateBarrier::make();
        QVERIFY_THROWS_EXCEPTION(CommonKit::CancelledError,
                                 TestSupport::await(client.updateRefineConfiguration(std::nullopt, barrier)));
    }

    void aBarrierGoneBeforeItsUpdateStartedNeverRunsIt() {
        auto log = std::make_shared<QStringList>();
        {
            auto barrier = StreamingConfigUpdateBarrier::make();
            QVERIFY(barrier->enqueue(update(log, "A")));
        }
        settle();
        QVERIFY(log->isEmpty());
    }
};

ORVO_TEST_MAIN(tst_StreamingConfigUpdateBarrier)
#include "tst_StreamingConfigUpdateBarrier.moc"
