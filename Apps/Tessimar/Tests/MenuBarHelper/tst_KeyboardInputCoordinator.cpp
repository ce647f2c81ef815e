#include "CoordinatorRecorder.h"
#include "SimulatedKeyInput.h"

#include <Shared/Config/AppConfig.h>
#include <TessimarCore/InputAbstraction/KeyboardEventSequenceBuilder.h>
#include <TessimarCore/InputAbstraction/MockKeyboardInputSource.h>
#include <TestSupport/CapturingLog.h>
#include <TestSupport/TestMain.h>

#include <Services/FnKeyMonitor.h>
#include <Services/KeyboardInputCoordinator.h>

using namespace OrvoKeyboardHelper;
using namespace TessimarCore;
using R = InputProcessingResult;
using OrvoKeyboard::AppConfig;

namespace {

const QUuid session = QUuid::fromString(QStringLiteral("{0f1e2d3c-4b5a-4978-8877-665544332211}"));
const KeyModifiers fn = KeyModifiers::fn();

QVariantMap sessionInfo() {
    return {{QStringLiteral("sessionID"), QStringLiteral("0F1E2D3C-4B5A-4978-8877-665544332211")},
            {QStringLiteral("protocolVersion"), qint64(2)}};
}

} // namespace

// The coordinator between a simulated key source and the real processor: its verdicts, its intents,
// detection sessions with their notifications and leases. The debounce clock stands still far apart
// for every press, so no press is ever dropped as a duplicate.
class tst_KeyboardInputCoordinator : public QObject {
    Q_OBJECT

    std::unique_ptr<Testing::SimulatedKeyInput> input;
    std::unique_ptr<CoordinatorRecorder> recorder;

    QList<R> keys(const KeyboardEventSequenceBuilder& sequence) { return input->keys(sequence); }
    static void runQueued() { Testing::SimulatedKeyInput::runQueued(); }
    static KeyboardEventSequenceBuilder sequence() { return KeyboardEventSequenceBuilder(); }

private Q_SLOTS:
    void init() {
        input = std::make_unique<Testing::SimulatedKeyInput>();
        recorder = std::make_unique<CoordinatorRecorder>(*input->coordinator);
    }

    void cleanup() {
        recorder.reset();
        input.reset();
        runQueued();
    }

    void offModeRoutesIntentsAndPostsModifierStates() {
        QCOMPARE(keys(sequence().flagsChanged(fn)), QList<R>{R::block});
        QCOMPARE(keys(sequence().flagsChanged({})), QList<R>{R::block});
        QCOMPARE(recorder->takeCalls(),
                 (QStringList{"modifierDown(Right Ctrl)", "fnKeyDown", "modifierUp(Right Ctrl)", "fnKeyUp"}));
        const auto notifications = recorder->takeNotifications();
        QCOMPARE(notifications.size(), 2);
        QCOMPARE(notifications[0].name, AppConfig::modifierKeyStateNotification());
        QCOMPARE(notifications[0].object, std::optional<QString>(QStringLiteral("fnKey:pressed")));
        QCOMPARE(notifications[1].object, std::optional<QString>(QStringLiteral("fnKey:released")));
        QVERIFY(!notifications[0].userInfo && !notifications[1].userInfo);
    }

    void fnFollowUpWithoutTheFirstCallback() {
        input->coordinator->setOnModifierDown({});
        keys(sequence().flagsChanged(fn).flagsChanged({}));
        QCOMPARE(recorder->takeCalls(), (QStringList{"fnKeyDown", "modifierUp(Right Ctrl)", "fnKeyUp"}));
    }

    void backupShortcutPostsCtrlOption() {
        ShortcutConfiguration configuration = ShortcutConfiguration::defaultConfiguration();
        configuration.enableBackupShortcuts = true;
        input->coordinator->updateConfiguration(configuration);
        keys(sequence()
                 .flagsChanged(KeyModifiers::control())
                 .flagsChanged(KeyModifiers::ctrlOption())
                 .flagsChanged({}));
        QCOMPARE(recorder->takeObjects(AppConfig::modifierKeyStateNotification()),
                 (QStringList{"ctrlOption:pressed", "ctrlOption:released"}));
        QCOMPARE(recorder->takeCalls(), (QStringList{"modifierDown(^⌥)", "modifierUp(^⌥)"}));
    }

    void handsFreeTranslationAndCancel() {
        keys(sequence().flagsChanged(fn).keyDown(KeyboardInputEvent::spaceKeyCode, fn));
        keys(sequence().keyUp(KeyboardInputEvent::spaceKeyCode, fn).flagsChanged({}));
        QVERIFY(recorder->takeCalls().contains(QStringLiteral("handsFreeStart(Right Ctrl+key(49), normal)")));
        input->coordinator->updateCancelAvailability(true, true, false);
        QCOMPARE(keys(sequence()
                          .keyDown(KeyboardInputEvent::escapeKeyCode)
                          .keyUp(KeyboardInputEvent::escapeKeyCode)),
                 (QList<R>{R::block, R::block}));
        QCOMPARE(recorder->takeCalls(), QStringList{"cancel"});
        input->coordinator->updateCancelAvailability(false, false, false);
        QCOMPARE(keys(sequence()
                          .keyDown(KeyboardInputEvent::escapeKeyCode)
                          .keyUp(KeyboardInputEvent::escapeKeyCode)),
                 (QList<R>{R::passThrough, R::passThrough}));
        QVERIFY(recorder->takeCalls().isEmpty());
    }

    void fullDetectionSwallowsAndForwardsEveryKey() {
        const auto entered = input->coordinator->enterDetectionMode(DetectionMode::full, session);
        QCOMPARE(entered.kind(), KeyDetectionSessionEnterResult::Kind::activated);
        QCOMPARE(input->coordinator->detectionMode(), DetectionMode(DetectionMode::full));
        QCOMPARE(
            keys(
                sequence().keyDown(KeyboardInputEvent::spaceKeyCode).keyUp(KeyboardInputEvent::spaceKeyCode)),
            (QList<R>{R::block, R::block}));
        // Fn's own change is decided by the processor (swallowed when alone), and forwarded like every key
        // (a simulated modifier change carries no key code).
        QCOMPARE(keys(sequence().flagsChanged(fn)), QList<R>{R::block});
        const auto notifications = recorder->takeNotifications();
        QCOMPARE(notifications.size(), 3);
        QCOMPARE(notifications[0].name, AppConfig::rawKeyEventNotification());
        QCOMPARE(notifications[0].object, std::optional<QString>(QStringLiteral("keyDown:49:0")));
        QCOMPARE(notifications[1].object, std::optional<QString>(QStringLiteral("keyUp:49:0")));
        QCOMPARE(notifications[2].object, std::optional<QString>(QStringLiteral("flagsChanged:0:1")));
        for (const auto& notification : notifications)
            QCOMPARE(notification.userInfo, std::optional<QVariantMap>(sessionInfo()));
        QVERIFY(recorder->takeCalls().isEmpty());
    }

    void modifierOnlyDetectionReportsTheTrigger() {
        input->coordinator->enterDetectionMode(DetectionMode::modifierOnly, session);
        keys(sequence().flagsChanged(fn).flagsChanged({}));
        // The release after a hands-free toggle is no trigger release.
        keys(sequence().flagsChanged(fn).keyDown(KeyboardInputEvent::spaceKeyCode, fn));
        keys(sequence().keyUp(KeyboardInputEvent::spaceKeyCode, fn).flagsChanged({}));
        keys(sequence()
                 .flagsChanged(fn)
                 .flagsChanged(fn | KeyModifiers::shift())
                 .flagsChanged(fn)
                 .flagsChanged({}));
        QCOMPARE(recorder->takeObjects(AppConfig::modifierKeyStateNotification()),
                 (QStringList{"fnKey:pressed", "fnKey:released", "fnKey:pressed", "handsFreeToggle:pressed",
                              "fnKey:pressed", "translationToggle:pressed", "fnKey:released"}));
        QVERIFY(recorder->takeCalls().isEmpty());
        // The cancel key is nobody's to act on while a recorder listens.
        input->coordinator->updateCancelAvailability(true, true, false);
        QCOMPARE(keys(sequence().keyDown(KeyboardInputEvent::escapeKeyCode)), QList<R>{R::passThrough});
    }

    void anonymousDetectionPostsWithoutUserInfo() {
        input->coordinator->enterDetectionMode(DetectionMode::full);
        keys(sequence().keyDown(0).keyUp(0));
        const auto notifications = recorder->takeNotifications();
        QCOMPARE(notifications.size(), 2);
        QVERIFY(!notifications[0].userInfo);
        QCOMPARE(input->sleeps.pendingCount(), 0);
    }

    void effectsOfAnEarlierStateAreDropped() {
        // Decided with detection off, its effects run once a session has begun.
        input->source->simulateEvent(sequence().flagsChanged(fn).build().first());
        input->coordinator->enterDetectionMode(DetectionMode::modifierOnly, session);
        runQueued();
        QVERIFY(recorder->takeCalls().isEmpty());
        QVERIFY(recorder->takeNotifications().isEmpty());
        // And the other way round: decided in the session, run after it ended.
        keys(sequence().flagsChanged({}));
        recorder->takeNotifications();
        input->source->simulateEvent(sequence().flagsChanged(fn).build().first());
        QVERIFY(input->coordinator->exitDetectionMode(session));
        runQueued();
        QVERIFY(recorder->takeNotifications().isEmpty());
        QVERIFY(recorder->takeCalls().isEmpty());
    }

    void leaseRunsOutWithoutRenewal() {
        auto log = TestSupport::CapturingLog::install();
        input->coordinator->enterDetectionMode(DetectionMode::full, session);
        runQueued();
        QCOMPARE(input->sleeps.pendingCount(), 1);
        // A renewal within the lease starts a new one and cancels the old.
        QCOMPARE(input->coordinator->enterDetectionMode(DetectionMode::full, session).kind(),
                 KeyDetectionSessionEnterResult::Kind::refreshed);
        QTRY_COMPARE(input->sleeps.pendingCount(), 1);
        QCOMPARE(input->coordinator->detectionMode(), DetectionMode(DetectionMode::full));
        input->sleeps.finishAll();
        QTRY_COMPARE(input->coordinator->detectionMode(), DetectionMode(DetectionMode::off));
        QCOMPARE(log->count(QStringLiteral("Detection mode lease expired")), 1);
        TestSupport::CapturingLog::uninstall();
        // The trigger works again, and no notification told of the expiry.
        QVERIFY(recorder->takeNotifications().isEmpty());
        keys(sequence().flagsChanged(fn));
        QCOMPARE(recorder->takeCalls(), (QStringList{"modifierDown(Right Ctrl)", "fnKeyDown"}));
    }

    void leaseOfAnEndedSessionDoesNothing() {
        input->coordinator->enterDetectionMode(DetectionMode::full, session);
        runQueued();
        QVERIFY(input->coordinator->exitDetectionMode(session));
        QTRY_COMPARE(input->sleeps.pendingCount(), 0);
        const QUuid next = QUuid::createUuid();
        input->coordinator->enterDetectionMode(DetectionMode::modifierOnly, next);
        QTRY_COMPARE(input->sleeps.pendingCount(), 1);
        QCOMPARE(input->coordinator->detectionMode(), DetectionMode(DetectionMode::modifierOnly));
    }

    void anonymousSessionLastsUntilExited() {
        input->coordinator->enterDetectionMode(DetectionMode::full);
        runQueued();
        QCOMPARE(input->sleeps.pendingCount(), 0);
        QVERIFY(!input->coordinator->exitDetectionMode(session));
        QVERIFY(input->coordinator->exitDetectionMode());
        QCOMPARE(input->coordinator->detectionMode(), DetectionMode(DetectionMode::off));
    }

    void enterOffExitsAndIsRejected() {
        input->coordinator->enterDetectionMode(DetectionMode::full, session);
        QCOMPARE(input->coordinator->enterDetectionMode(DetectionMode::off, session).kind(),
                 KeyDetectionSessionEnterResult::Kind::rejected);
        QCOMPARE(input->coordinator->detectionMode(), DetectionMode(DetectionMode::off));
        // Someone else's session is not ended by it.
        input->coordinator->enterDetectionMode(DetectionMode::full, session);
        QCOMPARE(input->coordinator->enterDetectionMode(DetectionMode::off, QUuid::createUuid()).kind(),
                 KeyDetectionSessionEnterResult::Kind::rejected);
        QCOMPARE(input->coordinator->detectionMode(), DetectionMode(DetectionMode::full));
    }

    void stopEndsDetectionAndForgetsCancelPresses() {
        input->coordinator->updateCancelAvailability(true, true, false);
        input->coordinator->enterDetectionMode(DetectionMode::full, session);
        // Escape held while detection runs passes; stop forgets that verdict with everything else.
        keys(sequence().keyDown(KeyboardInputEvent::escapeKeyCode));
        input->coordinator->stop();
        QCOMPARE(input->coordinator->detectionMode(), DetectionMode(DetectionMode::off));
        QTRY_COMPARE(input->sleeps.pendingCount(), 0);
        recorder->takeNotifications();
        QCOMPARE(keys(sequence().keyDown(KeyboardInputEvent::escapeKeyCode)), QList<R>{R::block});
        QCOMPARE(recorder->takeCalls(), QStringList{"cancel"});
    }

    void staticForwardersWithoutASharedProcessor() {
        KeyboardInputCoordinator::staticSetPendingHandsFree(KeyboardShortcut::fnSpace());
        QVERIFY(!KeyboardInputCoordinator::staticHasPendingHandsFree());
        QVERIFY(!KeyboardInputCoordinator::staticConsumePendingHandsFree());
        KeyboardInputCoordinator::staticMarkFnHadOtherKeys();
        KeyboardInputCoordinator::staticResetEventTapState();
        // A coordinator of its own never registers its processor.
        input->coordinator->setPendingHandsFree(KeyboardShortcut::fnSpace());
        QVERIFY(input->coordinator->hasPendingHandsFree());
        QVERIFY(!KeyboardInputCoordinator::staticHasPendingHandsFree());
    }

    void fnKeyMonitorStartsTheSource() {
        auto log = TestSupport::CapturingLog::install();
        FnKeyMonitor monitor(*input->coordinator);
        QCOMPARE(&monitor.coordinator(), input->coordinator.get());
        monitor.startWithPolling();
        QVERIFY(input->source->isActive());
        QVERIFY(log->contains(QStringLiteral("Keyboard input coordinator started with polling")));
        QVERIFY(log->contains(QStringLiteral("FnKeyMonitor delegated to KeyboardInputCoordinator")));
        TestSupport::CapturingLog::uninstall();
    }

    void deletedCoordinatorLeavesEventsAlone() {
        input->source->simulateEvent(sequence().flagsChanged(fn).build().first());
        recorder.reset();
        input->coordinator.reset();
        runQueued();
        QCOMPARE(input->source->simulateEvent(
                     sequence().keyDown(KeyboardInputEvent::spaceKeyCode, fn).build().first()),
                 R::passThrough);
        QVERIFY(!input->source->eventHandler());
    }
};

ORVO_TEST_MAIN(tst_KeyboardInputCoordinator)
#include "tst_KeyboardInputCoordinator.moc"
