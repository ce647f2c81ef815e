#include <App/MenuBarPopoverSession.h>
#include <Dictation/DictationInsertion.h>
#include <MainProgramLink/MainAppLink.h>
#include <Platform/X11/X11Pasteboard.h>
#include <State/MenuBarAppState.h>

namespace OrvoKeyboardHelper {

MenuBarPopoverSession::MenuBarPopoverSession(MenuBarAppState& session, QObject* parent)
    : PopoverSession(parent)
    , m_session(&session) {
    connect(&session, &MenuBarAppState::isRecordingChanged, this, &PopoverSession::isRecordingChanged);
    connect(&session, &MenuBarAppState::lastSuccessfulTranscriptionChanged, this,
            &PopoverSession::lastSuccessfulTranscriptionChanged);
    connect(&session, &MenuBarAppState::showsMainAppInDockChanged, this,
            &PopoverSession::showsMainAppInDockChanged);
    connect(&session, &MenuBarAppState::recordingAudioRecoveryActionChanged, this,
            &PopoverSession::recordingAudioRecoveryActionChanged);
    for (const auto counter :
         {&MenuBarAppState::totalRecordingMinutesChanged, &MenuBarAppState::totalWordCountChanged,
          &MenuBarAppState::timeSavedMinutesChanged})
        connect(&session, counter, this, &PopoverSession::countersChanged);
}

bool MenuBarPopoverSession::isRecording() const {
    return m_session && m_session->isRecording();
}

std::optional<LastSuccessfulTranscription> MenuBarPopoverSession::lastSuccessfulTranscription() const {
    return m_session ? m_session->lastSuccessfulTranscription() : std::nullopt;
}

bool MenuBarPopoverSession::showsMainAppInDock() const {
    return !m_session || m_session->showsMainAppInDock();
}

std::optional<RecordingAudioRecoveryAction> MenuBarPopoverSession::recordingAudioRecoveryAction() const {
    return m_session ? m_session->recordingAudioRecoveryAction() : std::nullopt;
}

qint64 MenuBarPopoverSession::totalRecordingMinutes() const {
    return m_session ? m_session->totalRecordingMinutes() : 0;
}

qint64 MenuBarPopoverSession::totalWordCount() const {
    return m_session ? m_session->totalWordCount() : 0;
}

qint64 MenuBarPopoverSession::timeSavedMinutes() const {
    return m_session ? m_session->timeSavedMinutes() : 0;
}

void MenuBarPopoverSession::performRecordingAudioRecoveryAction() {
    if (m_session)
        m_session->recordingAudio().performRecoveryAction();
}

void MenuBarPopoverSession::discardBlockedRecordingAudioRecoveryEvidence() {
    if (m_session)
        m_session->recordingAudio().discardBlockedRecoveryEvidence();
}

void MenuBarPopoverSession::reloadCounters() {
    if (m_session)
        m_session->lifetimeStatistics().load();
}

void MenuBarPopoverSession::openMainApp(const OrvoKeyboard::MainAppLaunchCommand& command) {
    if (m_session)
        m_session->mainAppLink().openMainApp(command);
}

bool MenuBarPopoverSession::copyLastSuccessfulTranscription() {
    return m_session && m_session->insertion().copyLastSuccessfulTranscription(X11Pasteboard::shared());
}

} // namespace OrvoKeyboardHelper
