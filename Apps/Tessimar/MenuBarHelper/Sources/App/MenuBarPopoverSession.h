#pragma once

#include <QPointer>

#include <Views/PopoverSession.h>

namespace OrvoKeyboardHelper {

class MenuBarAppState;

// The popover's view of the helper's session: the session's values and calls as PopoverSession offers them,
// the newest transcription copied to the desktop's clipboard. Main thread.
class MenuBarPopoverSession final : public PopoverSession {
    Q_OBJECT

public:
    explicit MenuBarPopoverSession(MenuBarAppState& session, QObject* parent = nullptr);

    bool isRecording() const override;
    std::optional<LastSuccessfulTranscription> lastSuccessfulTranscription() const override;
    bool showsMainAppInDock() const override;
    std::optional<RecordingAudioRecoveryAction> recordingAudioRecoveryAction() const override;
    qint64 totalRecordingMinutes() const override;
    qint64 totalWordCount() const override;
    qint64 timeSavedMinutes() const override;

    void performRecordingAudioRecoveryAction() override;
    void discardBlockedRecordingAudioRecoveryEvidence() override;
    void reloadCounters() override;
    void openMainApp(const OrvoKeyboard::MainAppLaunchCommand& command) override;
    bool copyLastSuccessfulTranscription() override;

private:
    QPointer<MenuBarAppState> m_session;
};

} // namespace OrvoKeyboardHelper
