#include <CommonKit/CancellationToken.h>
#include <CommonKit/Completion.h>
#include <TestSupport/Await.h>
#include <TestSupport/TestMain.h>

#include <QCoroTask>
#include <QTest>

#include <Dictation/RecordingStartAttemptController.h>
#include <memory>

using namespace OrvoKeyboardHelper;
using CommonKit::CancellationToken;
using CommonKit::Completion;
using TessimarCore::RecordingAttemptID;
using Finalization = RecordingStartAttemptController::Finalization;

namespace {

// A start procedure that runs until released and remembers whether it saw its cancellation.
struct HeldStart {
    std::shared_ptr<Completion<bool>> release = std::make_shared<Completion<bool>>();
    std::shared_ptr<int> runs = std::make_shared<int>(0);
    std::shared_ptr<bool> sawCancellation = std::make_shared<bool>(false);

    RecordingStartAttemptController::Operation operation() const {
        return [release = release, runs = runs,
                saw = sawCancellation](CancellationToken token) -> QCoro::Task<> {
            ++*runs;
            co_await CommonKit::awaitCompletion(release);
            *saw = token.isCancelled();
        };
    }
};

QCoro::Task<> finished(CommonKit::TaskHandle handle) {
    co_await handle.finished();
}

} // namespace

class tst_RecordingStartAttemptController : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // What each call answers in each state of the recorded attempt, and that it changes nothing it should
    // not: prepared (active), invalidated, finalized, captured (active with capture accepted), and another
    // attempt recorded.
    void answersByState_data() {
        QTest::addColumn<QString>("state");
        QTest::addColumn<bool>("current");
        QTest::addColumn<bool>("accepts");
        QTest::addColumn<bool>("invalidates");
        QTest::addColumn<bool>("installs");
        QTest::newRow("active") << "active" << true << true << true << true;
        QTest::newRow("capture accepted") << "captured" << true << false << true << true;
        QTest::newRow("invalidated") << "invalidated" << false << false << false << false;
        QTest::newRow("finalized") << "finalized" << false << false << false << false;
        QTest::newRow("another attempt recorded") << "other" << false << false << false << true;
    }
    void answersByState() {
        QFETCH(QString, state);
        QFETCH(bool, current);
        QFETCH(bool, accepts);
        QFETCH(bool, invalidates);
        QFETCH(bool, installs);

        const RecordingAttemptID id;
        const auto bring = [&](RecordingStartAttemptController& controller) {
            if (state == "other") {
                const RecordingAttemptID other;
                controller.prepare(other);
                controller.markFinalized(other);
                controller.prepare(RecordingAttemptID{});
                return;
            }
            controller.prepare(id);
            if (state == "captured")
                QVERIFY(controller.acceptLocalCapture(id));
            if (state == "invalidated")
                QVERIFY(controller.invalidate(id).has_value());
            if (state == "finalized")
                controller.markFinalized(id);
        };

        {
            RecordingStartAttemptController controller(this);
            bring(controller);
            QCOMPARE(controller.isCurrentAttempt(id), current);
            QCOMPARE(controller.acceptLocalCapture(id), accepts);
        }
        {
            RecordingStartAttemptController controller(this);
            bring(controller);
            const std::optional<Finalization> finalization = controller.invalidate(id);
            QCOMPARE(finalization.has_value(), invalidates);
            if (finalization)
                QCOMPARE(*finalization,
                         (Finalization{.id = id, .acceptedLocalCapture = state == "captured"}));
            QVERIFY(!controller.invalidate(id).has_value());
        }
        if (state == "other") {
            // Installing another attempt while one is still unfinalized breaks the invariant; only the
            // finalized neighbour below is a legal case.
            RecordingStartAttemptController controller(this);
            const RecordingAttemptID other;
            controller.prepare(other);
            controller.markFinalized(other);
            HeldStart start;
            const std::optional<CommonKit::TaskHandle> handle = controller.install(id, start.operation());
            QVERIFY(handle.has_value());
            QCOMPARE(controller.recordedAttemptID(), std::optional{id});
            QVERIFY(controller.isCurrentAttempt(id));
            start.release->resolve(true);
            TestSupport::await(finished(*handle));
            return;
        }
        {
            RecordingStartAttemptController controller(this);
            bring(controller);
            HeldStart start;
            const std::optional<CommonKit::TaskHandle> handle = controller.install(id, start.operation());
            QCOMPARE(handle.has_value(), installs);
            if (handle) {
                start.release->resolve(true);
                TestSupport::await(finished(*handle));
                QCOMPARE(*start.runs, 1);
            }
            // Flags survive an install of the same attempt.
            QCOMPARE(controller.isCurrentAttempt(id), current);
        }
    }

    void prepareTwiceKeepsAcceptedCapture() {
        RecordingStartAttemptController controller(this);
        const RecordingAttemptID id;
        controller.prepare(id);
        QVERIFY(controller.acceptLocalCapture(id));
        controller.prepare(id);
        QVERIFY(!controller.acceptLocalCapture(id));
        QCOMPARE(controller.invalidate(id),
                 (std::optional{Finalization{.id = id, .acceptedLocalCapture = true}}));
    }

    // Invalidation cancels the start task but keeps its handle until the task ends; finalization drops it.
    void invalidationAndFinalizationCancelTheStartTask_data() {
        QTest::addColumn<bool>("finalize");
        QTest::newRow("invalidate") << false;
        QTest::newRow("finalize") << true;
    }
    void invalidationAndFinalizationCancelTheStartTask() {
        QFETCH(bool, finalize);
        RecordingStartAttemptController controller(this);
        const RecordingAttemptID id;
        HeldStart start;
        const std::optional<CommonKit::TaskHandle> handle = controller.install(id, start.operation());
        QVERIFY(handle);
        QTRY_COMPARE(*start.runs, 1);
        if (finalize)
            controller.markFinalized(id);
        else
            QVERIFY(controller.invalidate(id));
        QVERIFY(handle->isCancelled());
        QCOMPARE(controller.startTask(id).has_value(), !finalize);
        start.release->resolve(true);
        TestSupport::await(finished(*handle));
        QVERIFY(*start.sawCancellation);
        QVERIFY(!controller.startTask(id).has_value());
        QVERIFY(!controller.install(id, HeldStart{}.operation()).has_value());
    }

    void endingTaskDropsOnlyItsOwnHandle() {
        RecordingStartAttemptController controller(this);
        const RecordingAttemptID id;
        HeldStart first;
        HeldStart second;
        const std::optional<CommonKit::TaskHandle> firstHandle = controller.install(id, first.operation());
        const std::optional<CommonKit::TaskHandle> secondHandle = controller.install(id, second.operation());
        QVERIFY(firstHandle && secondHandle);
        QCOMPARE(controller.startTask(id), secondHandle);
        first.release->resolve(true);
        TestSupport::await(finished(*firstHandle));
        QVERIFY(!*first.sawCancellation);
        QCOMPARE(controller.startTask(id), secondHandle);
        second.release->resolve(true);
        TestSupport::await(finished(*secondHandle));
        QVERIFY(!controller.startTask(id).has_value());
        QVERIFY(controller.isCurrentAttempt(id));
    }

    void supersession_data() {
        QTest::addColumn<QString>("recorded");
        QTest::addColumn<bool>("yields");
        QTest::newRow("nothing recorded") << "none" << false;
        QTest::newRow("same attempt") << "same" << false;
        QTest::newRow("another, active") << "active" << true;
        QTest::newRow("another, invalidated") << "invalidated" << false;
        QTest::newRow("another, finalized") << "finalized" << false;
    }
    void supersession() {
        QFETCH(QString, recorded);
        QFETCH(bool, yields);
        RecordingStartAttemptController controller(this);
        const RecordingAttemptID old;
        const RecordingAttemptID next;
        if (recorded == "same")
            controller.prepare(next);
        else if (recorded != "none")
            controller.prepare(old);
        if (recorded == "invalidated")
            QVERIFY(controller.invalidate(old));
        if (recorded == "finalized")
            controller.markFinalized(old);
        const std::optional<Finalization> finalization = controller.invalidateSuperseded(next);
        QCOMPARE(finalization.has_value(), yields);
        if (finalization) {
            QCOMPARE(finalization->id, old);
            QVERIFY(!controller.isCurrentAttempt(old));
            controller.markFinalized(old);
            controller.prepare(next);
            QVERIFY(controller.isCurrentAttempt(next));
        }
    }

    void taskOutlivingItsControllerTouchesNothing() {
        const RecordingAttemptID id;
        HeldStart start;
        std::optional<CommonKit::TaskHandle> handle;
        {
            RecordingStartAttemptController controller(this);
            handle = controller.install(id, start.operation());
            QTRY_COMPARE(*start.runs, 1);
        }
        start.release->resolve(true);
        TestSupport::await(finished(*handle));
        QVERIFY(handle->isFinished());
    }
};

ORVO_TEST_MAIN(tst_RecordingStartAttemptController)
#include "tst_RecordingStartAttemptController.moc"
