#include "SessionFixture.h"

#include <TestSupport/TestMain.h>

#include <QSignalSpy>
#include <QTest>

using namespace OrvoKeyboardHelper;
using namespace OrvoKeyboardHelper::Testing;
using namespace std::chrono_literals;

Q_DECLARE_METATYPE(OrvoKeyboardHelper::Testing::DrivenState)

// The processing cancel button: armed when processing begins, shown 3 s later only while that attempt is
// still current and the machine may still cancel processing. The clock and the sleeps are the test's.
class tst_MenuBarAppStateProcessing : public QObject {
    Q_OBJECT

    struct Fixture {
        ScriptedSleeps sleeps;
        std::shared_ptr<QDateTime> now = std::make_shared<QDateTime>(QDateTime::currentDateTimeUtc());
        std::unique_ptr<MenuBarAppState> session;
        std::unique_ptr<MachineDriver> driver;
        int layoutInvalidations = 0;

        Fixture() {
            MenuBarAppState::Collaborators collaborators = sessionCollaborators();
            collaborators.sleep = sleeps.sleep();
            collaborators.now = [now = now] { return *now; };
            session = makeSession(std::move(collaborators));
            driver = std::make_unique<MachineDriver>(session->stateMachine());
            session->overlayPresenter().setOnOverlayLayoutInvalidated([this] { ++layoutInvalidations; });
        }
        // Lets the launched timer task start and reach its sleep.
        void settle() { QCoreApplication::processEvents(); }
    };

private Q_SLOTS:
    void cleanup() { drainEvents(); }

    void buttonAppearsOnlyWhileProcessingCanBeCancelled_data() {
        QTest::addColumn<DrivenState>("stateAtTimeout");
        QTest::addColumn<bool>("shown");
        QTest::newRow("stopping") << DrivenState::stopping << true;
        QTest::newRow("finishing") << DrivenState::finishing << true;
        QTest::newRow("retrying") << DrivenState::retrying << true;
        QTest::newRow("resetting") << DrivenState::resetting << false;
        QTest::newRow("idle") << DrivenState::idle << false;
        QTest::newRow("error") << DrivenState::processingCancelled << false;
        QTest::newRow("failure") << DrivenState::failure << false;
    }
    void buttonAppearsOnlyWhileProcessingCanBeCancelled() {
        QFETCH(DrivenState, stateAtTimeout);
        QFETCH(bool, shown);
        Fixture fixture;
        fixture.driver->driveTo(stateAtTimeout);
        // The session presents the state first; an error popup arms its own dismissal.
        drainEvents();
        const std::size_t timer = fixture.sleeps.requests().size();
        fixture.session->beginProcessingAttempt(*fixture.now);
        fixture.settle();
        QCOMPARE(fixture.sleeps.requests().size(), timer + 1);
        QCOMPARE(fixture.sleeps.requests()[timer].duration, 3000ms);
        QVERIFY(!fixture.session->shouldShowProcessingCancelButton());

        fixture.sleeps.wake(timer);
        // The timer ends either by showing the button (and letting go of its task) or by doing nothing.
        QTRY_VERIFY(!fixture.session->processingCancelTask() ||
                    fixture.session->processingCancelTask()->isFinished());
        QCOMPARE(fixture.session->shouldShowProcessingCancelButton(), shown);
        QCOMPARE(fixture.layoutInvalidations, shown ? 1 : 0);
    }

    void attemptEndedBeforeTheTimeoutNeverShowsTheButton() {
        Fixture fixture;
        fixture.driver->driveTo(DrivenState::finishing);
        fixture.session->beginProcessingAttempt(*fixture.now);
        fixture.settle();
        fixture.session->endProcessingAttempt();
        QVERIFY(fixture.sleeps.requests()[0].token.isCancelled());
        // Even a timer that still ran finds its attempt gone.
        fixture.sleeps.wake(0);
        QCoreApplication::processEvents();
        QVERIFY(!fixture.session->shouldShowProcessingCancelButton());
        QVERIFY(!fixture.session->processingAttemptTracker().current());
    }

    void secondAttemptReplacesTheFirstTimer() {
        Fixture fixture;
        fixture.driver->driveTo(DrivenState::stopping);
        const QUuid first = fixture.session->beginProcessingAttempt(*fixture.now);
        fixture.settle();
        const QUuid second = fixture.session->beginProcessingAttempt(*fixture.now);
        fixture.settle();
        QVERIFY(first != second);
        QCOMPARE(fixture.sleeps.requests().size(), 2U);
        QVERIFY(fixture.sleeps.requests()[0].token.isCancelled());
        QVERIFY(!fixture.sleeps.requests()[1].token.isCancelled());
        QCOMPARE(fixture.session->processingAttemptTracker().current()->id, second);
        fixture.sleeps.wake(1);
        QTRY_VERIFY(fixture.session->shouldShowProcessingCancelButton());
    }

    // Re-running from cached audio 5 s after processing began keeps the attempt and its start, so the
    // window has passed and the button shows at once.
    void ensureAfterTheWindowRevealsAtOnce() {
        Fixture fixture;
        fixture.driver->driveTo(DrivenState::finishing);
        const QDateTime began = *fixture.now;
        const QUuid attempt = fixture.session->beginProcessingAttempt(began);
        fixture.settle();
        *fixture.now = began.addSecs(5);
        QCOMPARE(fixture.session->ensureProcessingAttemptStarted(*fixture.now), attempt);
        QTRY_VERIFY(fixture.session->shouldShowProcessingCancelButton());
        QCOMPARE(fixture.sleeps.requests().size(), 1U); // no second sleep: the delay was 0
        QCOMPARE(fixture.session->processingAttemptTracker().current()->startedAt, began);
    }

    void startInTheFutureWaitsLonger() {
        Fixture fixture;
        fixture.session->beginProcessingAttempt(fixture.now->addSecs(2));
        fixture.settle();
        QCOMPARE(fixture.sleeps.requests()[0].duration, 5000ms);
    }

    void endingHidesTheButtonAndEmptiesTheTracker() {
        Fixture fixture;
        fixture.driver->driveTo(DrivenState::stopping);
        fixture.session->beginProcessingAttempt(*fixture.now);
        fixture.settle();
        fixture.sleeps.wake(0);
        QTRY_VERIFY(fixture.session->shouldShowProcessingCancelButton());
        QVERIFY(!fixture.session->processingCancelTask());

        // A shown button stays shown when the attempt is ensured again, without a new timer.
        fixture.session->ensureProcessingAttemptStarted(*fixture.now);
        QVERIFY(fixture.session->shouldShowProcessingCancelButton());
        QVERIFY(!fixture.session->processingCancelTask());

        fixture.session->endProcessingAttempt();
        QVERIFY(!fixture.session->shouldShowProcessingCancelButton());
        QVERIFY(!fixture.session->processingAttemptTracker().current());
        QCOMPARE(fixture.layoutInvalidations, 2);
    }
};

ORVO_TEST_MAIN(tst_MenuBarAppStateProcessing)
#include "tst_MenuBarAppStateProcessing.moc"
