#pragma once

#include <TessimarCore/InputAbstraction/HandsFreeVariant.h>
#include <TessimarCore/InputAbstraction/KeyboardShortcut.h>
#include <TessimarCore/InputAbstraction/ShortcutConfiguration.h>
#include <TessimarCore/StateMachine/RecordingAttemptID.h>

#include <QObject>
#include <QPointer>
#include <QString>

#include <App/TriggerPress.h>
#include <chrono>
#include <functional>
#include <optional>

namespace TessimarCore {
class AppState;
class HintManager;
} // namespace TessimarCore

namespace OrvoKeyboardHelper {

class KeyboardInputCoordinator;
class MenuBarAppState;

// Binds the key monitor's intents to the session's dictation state machine: trigger-key presses and
// releases, the hands-free and middle-mouse toggles and Escape reach the machine through the recording
// input router's tables, and a newly begun attempt starts its context prefetch and streaming
// pre-connection at once. A translation the translation shortcut started ends when the shortcut, held for
// the long-press time at least, is let go, as a held dictation shortcut's release ends its recording (a
// release while the recorder still starts ends it once it records); a tapped shortcut leaves it
// hands-free until the next press. A press that came before the keys were bound (the one that had the
// store prepared) is acted on once they are, as if it came then. Also reloads, suspends and resumes the
// shortcuts when the main program asks. Main thread only; the callbacks stay installed for the life of
// the process.
class KeyMonitorWiring : public QObject {
    Q_OBJECT

public:
    struct Dependencies {
        // Default: the shared coordinator.
        KeyboardInputCoordinator* coordinator = nullptr;
        // Default: the process's hint manager.
        TessimarCore::HintManager* hintManager = nullptr;
        // Default: the configuration stored in the shared suite (the default one when unreadable).
        std::function<TessimarCore::ShortcutConfiguration()> loadConfiguration;
        // Starts monitoring at set-up; default: the key monitor's start with polling.
        std::function<void()> startMonitoring;
        // Default: the session's transcription service pre-connects its streaming.
        std::function<void(const TessimarCore::RecordingAttemptID&)> preconnectStreaming;
    };

    // Empty dependencies take their defaults.
    KeyMonitorWiring(MenuBarAppState& session, Dependencies dependencies, QObject* parent = nullptr);

    // Each runs on the next turn of the event loop and returns at once.
    void setupFnKeyMonitor();
    // Set-up acts on this press once the keys are bound: a trigger key still held starts as a press does
    // and ends on its release, one let go meanwhile is a tap (as a key released while the recorder starts
    // is), a hands-free start starts hands-free; a press not held that came more than a few seconds
    // before is dropped.
    void actOnceBound(TriggerPress press) { m_pressBeforeBinding = std::move(press); }
    void reloadShortcutConfiguration();
    void suspendShortcutMonitoring();
    void resumeShortcutMonitoring();

    // The routines the coordinator's callbacks run, each deciding on one reading of the machine's state.
    bool isHandsFreeRecording() const;
    void primaryDown(const TessimarCore::KeyboardShortcut& shortcut);
    void primaryUp(const TessimarCore::KeyboardShortcut& shortcut);
    void startHandsFree(TessimarCore::HandsFreeVariant variant, const QString& label);
    void stopHandsFree();
    void translationReleased(const TessimarCore::KeyboardShortcut& shortcut);
    void middleMouseToggle();
    void cancelRequested();
    void cancelContextChanged(bool newTarget);

private:
    void wire();
    void actOnPressBeforeBinding(const TriggerPress& press);
    void reload();
    void startSpeculativeWork(const TessimarCore::RecordingAttemptID& attemptID);
    void endTranslationOnceRecording(const TessimarCore::AppState& state);

    QPointer<MenuBarAppState> m_session;
    KeyboardInputCoordinator& m_coordinator;
    TessimarCore::HintManager& m_hintManager;
    std::function<TessimarCore::ShortcutConfiguration()> m_loadConfiguration;
    std::function<void()> m_startMonitoring;
    std::function<void(const TessimarCore::RecordingAttemptID&)> m_preconnectStreaming;
    // Since when the shortcut of the translation it started is held.
    std::optional<std::chrono::steady_clock::time_point> m_translationHeldSince;
    // A held shortcut went up while the recorder was starting.
    bool m_endTranslationOnceRecording = false;
    std::optional<TriggerPress> m_pressBeforeBinding;
};

} // namespace OrvoKeyboardHelper
