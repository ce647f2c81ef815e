#include <CommonKit/LogKit.h>
#include <Shared/Config/AppConfig.h>
#include <TessimarCore/Services/Alerts/HintManager.h>
#include <TessimarCore/Services/Transcription/LLMTranscriptionService.h>
#include <TessimarCore/StateMachine/AppStateMachine.h>

#include <QMetaObject>

#include <App/KeyMonitorWiring.h>
#include <Dictation/DictationContexts.h>
#include <Dictation/DictationEditSelection.h>
#include <Services/FnKeyMonitor.h>
#include <Services/KeyboardInputCoordinator.h>
#include <Services/LinuxRecordingInputRouter.h>
#include <Services/LinuxRecordingInputRoutingPolicy.h>
#include <State/MenuBarAppState.h>
#include <utility>

namespace OrvoKeyboardHelper {

using TessimarCore::AppEvent;
using TessimarCore::AppState;
using TessimarCore::HandsFreeVariant;
using TessimarCore::KeyboardShortcut;
using TessimarCore::RecordingAttemptID;
using TessimarCore::RecordingMode;
using TessimarCore::ShortcutConfiguration;

namespace {

const CommonKit::LogCategory keyMonitorWiringLog{QStringLiteral("MenuBarHelper")};

void logWiring(const QString& message) {
    CommonKit::logInfo(message, keyMonitorWiringLog);
}

QString enabledText(bool enabled) {
    return enabled ? QStringLiteral("enabled") : QStringLiteral("disabled");
}

QString entries(const QList<KeyboardShortcut>& shortcuts) {
    QStringList texts;
    for (const KeyboardShortcut& shortcut : shortcuts)
        texts.append(QStringLiteral("keyCode=%1 modifiers=%2")
                         .arg(shortcut.keyCode ? QString::number(*shortcut.keyCode) : QStringLiteral("nil"))
                         .arg(shortcut.requiredModifiers.rawValue));
    return texts.join(QStringLiteral(", "));
}

// The states in which a release (and a hands-free stop) still concerns the running start or recording.
bool keyStillMatters(const AppState& state) {
    return state.is<AppState::RecordingActive, AppState::InitializingForTapOrHold,
                    AppState::InitializingForHandsFree, AppState::InitializingForTranslation,
                    AppState::AwaitingLongPressOrTap, AppState::WaitingDoubleClick>();
}

// The state machine's long-press time: a shortcut held this long was held, not tapped.
constexpr std::chrono::milliseconds keyMonitorWiringHoldTime{600};

// A press that came before the keys were bound and is no longer held is acted on only this long after it
// came: the store it waited for can take minutes (a keyring prompt, another program's schema upgrade), and
// a tap or a hands-free start acted on then would open the microphone when nobody expects it.
constexpr std::chrono::seconds pressBeforeBindingLifetime{5};

bool isTranslating(const AppState& state) {
    const auto* recording = state.get<AppState::RecordingActive>();
    return recording && recording->mode == RecordingMode::translationModeHandsFree;
}

QString translationWord(HandsFreeVariant variant) {
    return variant == HandsFreeVariant::translation ? QStringLiteral("translation ") : QString();
}

} // namespace

KeyMonitorWiring::KeyMonitorWiring(MenuBarAppState& session, Dependencies dependencies, QObject* parent)
    : QObject(parent)
    , m_session(&session)
    , m_coordinator(dependencies.coordinator ? *dependencies.coordinator : KeyboardInputCoordinator::shared())
    , m_hintManager(dependencies.hintManager ? *dependencies.hintManager
                                             : TessimarCore::HintManager::shared())
    , m_loadConfiguration(std::move(dependencies.loadConfiguration))
    , m_startMonitoring(std::move(dependencies.startMonitoring))
    , m_preconnectStreaming(std::move(dependencies.preconnectStreaming)) {
    if (!m_loadConfiguration)
        m_loadConfiguration = [] {
            return ShortcutConfiguration::load(OrvoKeyboard::AppConfig::appGroupId());
        };
    if (!m_startMonitoring)
        m_startMonitoring = [] { FnKeyMonitor::shared().startWithPolling(); };
    if (!m_preconnectStreaming)
        m_preconnectStreaming = [session = m_session](const RecordingAttemptID& attemptID) {
            if (session)
                session->transcriptionService().preconnectStreaming(attemptID);
        };
}

void KeyMonitorWiring::setupFnKeyMonitor() {
    QMetaObject::invokeMethod(this, &KeyMonitorWiring::wire, Qt::QueuedConnection);
}

void KeyMonitorWiring::reloadShortcutConfiguration() {
    QMetaObject::invokeMethod(this, &KeyMonitorWiring::reload, Qt::QueuedConnection);
}

void KeyMonitorWiring::suspendShortcutMonitoring() {
    QMetaObject::invokeMethod(
        this,
        [this] {
            m_coordinator.stop();
            logWiring(QStringLiteral("Shortcut monitoring suspended (Settings window open)"));
        },
        Qt::QueuedConnection);
}

void KeyMonitorWiring::resumeShortcutMonitoring() {
    QMetaObject::invokeMethod(
        this,
        [this] {
            m_coordinator.start();
            logWiring(QStringLiteral("Shortcut monitoring resumed (Settings window closed)"));
        },
        Qt::QueuedConnection);
}

void KeyMonitorWiring::wire() {
    const ShortcutConfiguration configuration = m_loadConfiguration();
    m_coordinator.updateConfiguration(configuration);
    logWiring(QStringLiteral("Loaded shortcut configuration (backup shortcuts: ") +
              enabledText(configuration.enableBackupShortcuts) + QLatin1Char(')'));

    m_coordinator.setQueryIsHandsFreeRecording([this] { return isHandsFreeRecording(); });
    m_coordinator.setOnModifierDown([this](const KeyboardShortcut& shortcut) { primaryDown(shortcut); });
    m_coordinator.setOnModifierUp([this](const KeyboardShortcut& shortcut) { primaryUp(shortcut); });
    m_coordinator.setOnHandsFreeStart([this](const KeyboardShortcut& shortcut, HandsFreeVariant variant) {
        startHandsFree(variant, shortcut.description());
    });
    m_coordinator.setOnMiddleMouseToggle([this] { middleMouseToggle(); });
    m_coordinator.setOnHandsFreeStop([this] { stopHandsFree(); });
    m_coordinator.setOnCancelRequested([this] { cancelRequested(); });
    m_coordinator.setOnTranslationReleased(
        [this](const KeyboardShortcut& shortcut) { translationReleased(shortcut); });

    if (m_session) {
        connect(&m_session->stateMachine(), &TessimarCore::AppStateMachine::statePublished, this,
                &KeyMonitorWiring::endTranslationOnceRecording);
        m_session->setOnCancelContextChanged([self = QPointer<KeyMonitorWiring>(this)](bool newTarget) {
            if (self)
                self->cancelContextChanged(newTarget);
        });
    }
    cancelContextChanged(true);

    m_startMonitoring();
    logWiring(QStringLiteral("Modifier key (Fn/⌃⌥) push-to-talk and hands-free configured"));
    if (const std::optional<TriggerPress> press = std::exchange(m_pressBeforeBinding, std::nullopt))
        actOnPressBeforeBinding(*press);
}

void KeyMonitorWiring::actOnPressBeforeBinding(const TriggerPress& press) {
    const bool held = !press.handsFree && m_coordinator.isHeld(press.shortcut);
    if (!held && std::chrono::steady_clock::now() - press.pressedAt > pressBeforeBindingLifetime) {
        logWiring(
            QStringLiteral("Dropped the press that came before the shortcuts were bound, too long ago: ") +
            press.shortcut.description());
        return;
    }
    logWiring(QStringLiteral("Acting on the press that came before the shortcuts were bound: ") +
              press.shortcut.description());
    if (press.handsFree) {
        startHandsFree(*press.handsFree, press.shortcut.description());
        return;
    }
    primaryDown(press.shortcut);
    // Its release came while nothing was bound; a release still to come reaches primaryUp.
    if (!held)
        primaryUp(press.shortcut);
}

void KeyMonitorWiring::reload() {
    const ShortcutConfiguration configuration = m_loadConfiguration();
    m_coordinator.updateConfiguration(configuration);
    if (m_session)
        m_session->editSelection().applyShortcutConfigurationSideEffects(configuration);
    logWiring(QStringLiteral("Shortcut configuration reloaded:"));
    logWiring(QStringLiteral("  Primary modifiers: ") + entries(configuration.primaryModifiers));
    logWiring(QStringLiteral("  Translation toggle: ") + entries(configuration.translationToggle));
    logWiring(QStringLiteral("  Backup shortcuts: ") + enabledText(configuration.enableBackupShortcuts));
}

bool KeyMonitorWiring::isHandsFreeRecording() const {
    if (!m_session)
        return false;
    const auto* recording = m_session->stateMachine().state().get<AppState::RecordingActive>();
    return recording && (recording->mode == RecordingMode::handsFree ||
                         recording->mode == RecordingMode::translationModeHandsFree);
}

void KeyMonitorWiring::primaryDown(const KeyboardShortcut& shortcut) {
    if (!m_session)
        return;
    TessimarCore::AppStateMachine& machine = m_session->stateMachine();
    const AppState state = machine.state();
    if (state.is<AppState::Idle>() || state.isError())
        m_hintManager.triggerOnboardingUseVoice(shortcut.displayString());
    if (!LinuxRecordingInputRoutingPolicy::acceptsPrimaryDown(state))
        return;
    if (!state.is<AppState::Finishing>())
        logWiring(shortcut.description() + QStringLiteral(" push-to-talk started"));
    const QPointer<MenuBarAppState> session = m_session;
    const bool began = LinuxRecordingInputRouter::handlePrimaryDown(
        state, [&machine] { return machine.state(); },
        [&machine] { return machine.currentRecordingAttemptID(); },
        [session](const AppEvent& event) {
            if (session)
                session->sendRecordingInputEvent(event);
        });
    if (!began || !m_session)
        return;
    if (const auto attemptID = machine.currentRecordingAttemptID())
        startSpeculativeWork(*attemptID);
}

void KeyMonitorWiring::primaryUp(const KeyboardShortcut& shortcut) {
    if (!m_session)
        return;
    TessimarCore::AppStateMachine& machine = m_session->stateMachine();
    if (!keyStillMatters(machine.state()))
        return;
    machine.send(AppEvent::PrimaryKeyUp{});
    logWiring(shortcut.description() + QStringLiteral(" push-to-talk stopped"));
}

void KeyMonitorWiring::startHandsFree(HandsFreeVariant variant, const QString& label) {
    if (!m_session)
        return;
    TessimarCore::AppStateMachine& machine = m_session->stateMachine();
    const AppState state = machine.state();
    const LinuxHandsFreeStartAction action =
        LinuxRecordingInputRoutingPolicy::handsFreeStartAction(state, variant);
    const auto* send = action.get<LinuxHandsFreeStartAction::Send>();
    if (!send)
        return;
    const auto before = machine.currentRecordingAttemptID();
    m_session->sendRecordingInputEvent(send->event);
    if (!m_session)
        return;
    m_endTranslationOnceRecording = false;
    if (variant == HandsFreeVariant::translation &&
        (machine.state().is<AppState::InitializingForTranslation>() || isTranslating(machine.state())))
        m_translationHeldSince = std::chrono::steady_clock::now();
    else
        m_translationHeldSince.reset();
    const auto after = machine.currentRecordingAttemptID();
    if (send->expecting && machine.state() == *send->expecting && after && after != before) {
        logWiring(label + QStringLiteral(" → ") + translationWord(variant) +
                  QStringLiteral("hands-free mode started"));
        startSpeculativeWork(*after);
        return;
    }
    if (state.is<AppState::InitializingForTapOrHold>())
        logWiring(label + QStringLiteral(" → switched to ") + translationWord(variant) +
                  QStringLiteral("hands-free during initialization"));
    else if (state.is<AppState::RecordingActive, AppState::AwaitingLongPressOrTap,
                      AppState::WaitingDoubleClick>())
        logWiring(label + QStringLiteral(" → switched to ") + translationWord(variant) +
                  QStringLiteral("hands-free mode (recording continues)"));
}

void KeyMonitorWiring::stopHandsFree() {
    m_translationHeldSince.reset();
    m_endTranslationOnceRecording = false;
    if (!m_session)
        return;
    const AppState state = m_session->stateMachine().state();
    if (!keyStillMatters(state))
        return;
    const auto* recording = state.get<AppState::RecordingActive>();
    const bool translation = state.is<AppState::InitializingForTranslation>() ||
                             (recording && recording->mode == RecordingMode::translationModeHandsFree);
    if (translation) {
        m_session->sendRecordingInputEvent(AppEvent::TranslationKeyDown{});
        logWiring(QStringLiteral("Translation hands-free mode stopped"));
    } else {
        m_session->sendRecordingInputEvent(AppEvent::HandsFreeKeyDown{});
        logWiring(QStringLiteral("Hands-free mode stopped"));
    }
}

void KeyMonitorWiring::translationReleased(const KeyboardShortcut& shortcut) {
    const std::optional<std::chrono::steady_clock::time_point> since =
        std::exchange(m_translationHeldSince, {});
    if (!since || !m_session)
        return;
    if (std::chrono::steady_clock::now() - *since < keyMonitorWiringHoldTime) {
        logWiring(shortcut.description() + QStringLiteral(" tapped → translation stays hands-free"));
        return;
    }
    const AppState state = m_session->stateMachine().state();
    if (state.is<AppState::InitializingForTranslation>()) {
        m_endTranslationOnceRecording = true;
        return;
    }
    if (!isTranslating(state))
        return;
    logWiring(shortcut.description() + QStringLiteral(" released → translation stopped"));
    m_session->sendRecordingInputEvent(AppEvent::TranslationKeyDown{});
}

void KeyMonitorWiring::endTranslationOnceRecording(const AppState& state) {
    if (!m_endTranslationOnceRecording || state.is<AppState::InitializingForTranslation>())
        return;
    m_endTranslationOnceRecording = false;
    if (!isTranslating(state) || !m_session)
        return;
    logWiring(QStringLiteral("Translation shortcut released while starting → translation stopped"));
    // Not from inside the machine's publication.
    QMetaObject::invokeMethod(
        this,
        [this] {
            if (m_session && isTranslating(m_session->stateMachine().state()))
                m_session->sendRecordingInputEvent(AppEvent::TranslationKeyDown{});
        },
        Qt::QueuedConnection);
}

void KeyMonitorWiring::middleMouseToggle() {
    if (isHandsFreeRecording())
        stopHandsFree();
    else
        startHandsFree(HandsFreeVariant::normal, QStringLiteral("Middle mouse"));
}

void KeyMonitorWiring::cancelRequested() {
    if (!m_session)
        return;
    TessimarCore::AppStateMachine& machine = m_session->stateMachine();
    const AppState state = machine.state();
    const OverlayPresentation& overlay = m_session->overlayPresenter().overlay();
    const bool overlayVisible = overlay.popup || overlay.toast || overlay.container != ContainerPhase::hidden;
    if (!state.is<AppState::Idle>()) {
        if (state.isInitializing())
            logWiring(QStringLiteral("Recording startup cancel requested: source=escape state=") +
                      state.privacySafeLogDescription());
        machine.send(AppEvent::EscapeKeyDown{});
        return;
    }
    if (overlayVisible)
        m_session->hideOverlay();
}

void KeyMonitorWiring::cancelContextChanged(bool newTarget) {
    if (!m_session) {
        m_coordinator.updateCancelAvailability(false, newTarget, false);
        return;
    }
    const AppState& state = m_session->stateMachine().state();
    const auto* recording = state.get<AppState::RecordingActive>();
    const bool allowsHeldPrimaryModifiers =
        state.is<AppState::InitializingForTapOrHold, AppState::AwaitingLongPressOrTap,
                 AppState::WaitingDoubleClick>() ||
        (recording && recording->mode == RecordingMode::pushToTalk);
    m_coordinator.updateCancelAvailability(m_session->canCancelCurrentOperation(), newTarget,
                                           allowsHeldPrimaryModifiers);
}

void KeyMonitorWiring::startSpeculativeWork(const RecordingAttemptID& attemptID) {
    if (!m_session || !m_session->shouldStartSpeculativeRecordingWork(attemptID))
        return;
    m_session->contexts().prefetchContext(attemptID);
    m_preconnectStreaming(attemptID);
}

} // namespace OrvoKeyboardHelper
