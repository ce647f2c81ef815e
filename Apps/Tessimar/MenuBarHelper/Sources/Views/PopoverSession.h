#pragma once

#include <Shared/InterProcess/MainAppLaunchCommand.h>

#include <QObject>

#include <Models/LastSuccessfulTranscription.h>
#include <Models/RecordingAudioRecoveryAction.h>
#include <optional>

namespace OrvoKeyboardHelper {

// What the status item and its popover read of the helper's session, and the calls their controls make
// on it. Each value notifies through its signal when it changes. Main thread.
class PopoverSession : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;

    virtual bool isRecording() const = 0;
    virtual std::optional<LastSuccessfulTranscription> lastSuccessfulTranscription() const = 0;
    // Whether the main program shows a Dock entry.
    virtual bool showsMainAppInDock() const = 0;
    virtual std::optional<RecordingAudioRecoveryAction> recordingAudioRecoveryAction() const = 0;
    virtual qint64 totalRecordingMinutes() const = 0;
    virtual qint64 totalWordCount() const = 0;
    virtual qint64 timeSavedMinutes() const = 0;

    virtual void performRecordingAudioRecoveryAction() = 0;
    virtual void discardBlockedRecordingAudioRecoveryEvidence() = 0;
    // Reads the dictation counters again.
    virtual void reloadCounters() = 0;
    virtual void openMainApp(const OrvoKeyboard::MainAppLaunchCommand& command) = 0;
    // Puts the newest transcription on the clipboard; whether it is there.
    virtual bool copyLastSuccessfulTranscription() = 0;

Q_SIGNALS:
    void isRecordingChanged();
    void lastSuccessfulTranscriptionChanged();
    void showsMainAppInDockChanged();
    void recordingAudioRecoveryActionChanged();
    // Any of the three counters.
    void countersChanged();
};

} // namespace OrvoKeyboardHelper
