#include "SessionFixture.h"

#include <TestSupport/TestMain.h>

#include <QSignalSpy>
#include <QTest>

#include <Dictation/ProcessingAttempts.h>

using namespace OrvoKeyboardHelper;
using namespace OrvoKeyboardHelper::Testing;
using namespace std::chrono_literals;

Q_DECLARE_METATYPE(OrvoKeyboardHelper::Testing::DrivenState)

// The processing cancel button: armed when processing begins, shown 3 s later only while that attempt is
// still current and the machine may still cancel processing. The clock and the sleeps are the test's.
class tst_ProcessingAttempts : public QObject {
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
        fixture.session->processingAttempts().begin(*fixture.now);
        fixture.settle();
        QCOMPARE(fixture.sleeps.requests().size(), timer + 1);
        QCOMPARE(fixture.sleeps.requests()[timer].duration, 3000ms);
        QVERIFY(!fixture.session->processingAttempts().shouldShowCancelButton());

        fixture.sleeps.wake(timer);
        // The timer ends either by showing the button (and letting go of its task) or by doing nothing.
        QTRY_VERIFY(!fixture.session->processingAttempts().cancelTask() ||
                    fixture.session->processingAttempts().cancelTask()->isFinished());
        QCOMPARE(fixture.session->processingAttempts().shouldShowCancelButton(), shown);
        QCOMPARE(fixture.layoutInvalidations, shown ? 1 : 0);
    }

    void attemptEndedBeforeTheTimeoutNeverShowsTheButton() {
        Fixture fixture;
        fixture.driver->driveTo(DrivenState::finishing);
        fixture.session->processingAttempts().begin(*fixture.now);
        fixture.settle();
        fixture.session->processingAttempts().end();
        QVERIFY(fixture.sleeps.requests()[0].token.isCancelled());
        // Even a timer that still ran finds its attempt gone.
        fixture.sleeps.wake(0);
        QCoreApplication::processEvents();
        QVERIFY(!fixture.session->processingAttempts().shouldShowCancelButton());
        QVERIFY(!fixture.session->processingAttempts().tracker().current());
    }

    void secondAttemptReplacesTheFirstTimer() {
        Fixture fixture;
        fixture.driver->driveTo(DrivenState::stopping);
        const QUuid first = fixture.session->processingAttempts().begin(*fixture.now);
        fixture.settle();
        const QUuid second = fixture.session->processingAttempts().begin(*fixture.now);
        fixture.settle();
        QVERIFY(first != second);
        QCOMPARE(fixture.sleeps.requests().size(), 2U);
        QVERIFY(fixture.sleeps.requests()[0].token.isCancelled());
        QVERIFY(!fixture.sleeps.requests()[1].token.isCancelled());
        QCOMPARE(fixture.session->processingAttempts().tracker().current()->id, second);
        fixture.sleeps.wake(1);
        QTRY_VERIFY(fixture.session->processingAttempts().shouldShowCancelButton());
    }

    // Re-running from cached audio 5 s after processing began keeps the attempt and its start, so the
    // window has passed and the button shows at once.
    void ensureAfterTheWindowRevealsAtOnce() {
        Fixture fixture;
        fixture.driver->driveTo(DrivenState::finishing);
        const QDateTime began = *fixture.now;
        const QUuid attempt = fixture.session->processingAttempts().begin(began);
        fixture.settle();
        *fixture.now = began.addSecs(5);
        QCOMPARE(fixture.session->processingAttempts().ensureStarted(*fixture.now), attempt);
        QTRY_VERIFY(fixture.session->processingAttempts().shouldShowCancelButton());
        QCOMPARE(fixture.sleeps.requests().size(), 1U); // no second sleep: the delay was 0
        QCOMPARE(fixture.session->processingAttempts().tracker().current()->startedAt, began);
    }

    void startInTheFutureWaitsLonger() {
        Fixture fixture;
        fixture.session->processingAttempts().begin(fixture.now->addSecs(2));
        fixture.settle();
        QCOMPARE(fixture.sleeps.requests()[0].duration, 5000ms);
    }

    void endingHidesTheButtonAndEmptiesTheTracker() {
        Fixture fixture;
        fixture.driver->driveTo(DrivenState::stopping);
        fixture.session->processingAttempts().begin(*fixture.now);
        fixture.settle();
        fixture.sleeps.wake(0);
        QTRY_VERIFY(fixture.session->processingAttempts().shouldShowCancelButton());
        QVERIFY(!fixture.session->processingAttempts().cancelTask());

        // A shown button stays shown when the attempt is ensured again, without a new timer.
        fixture.session->processingAttempts().ensureStarted(*fixture.now);
        QVERIFY(fixture.session->processingAttempts().shouldShowCancelButton());
        QVERIFY(!fixture.session->processingAttempts().cancelTask());

        fixture.session->processingAttempts().end();
        QVERIFY(!fixture.session->processingAttempts().shouldShowCancelButton());
        QVERIFY(!fixture.session->processingAttempts().tracker().current());
        QCOMPARE(fixture.layoutInvalidations, 2);
    }

    // The overlay hears of every update of the tracker, equal or not, and of the button when it changes.
    void whatTheOverlayReadsNotifies() {
        Fixture fixture;
        ProcessingAttempts& attempts = fixture.session->processingAttempts();
        QSignalSpy tracker(&attempts, &ProcessingAttempts::trackerChanged);
        QSignalSpy button(&attempts, &ProcessingAttempts::shouldShowCancelButtonChanged);
        attempts.end();
        attempts.end();
        QCOMPARE(tracker.count(), 2);
        attempts.setShouldShowCancelButton(true);
        attempts.setShouldShowCancelButton(true);
        QCOMPARE(button.count(), 1);
        QCOMPARE(fixture.layoutInvalidations, 1);
    }
};

ORVO_TEST_MAIN(tst_ProcessingAttempts)
#include "tst_ProcessingAttempts.moc"
