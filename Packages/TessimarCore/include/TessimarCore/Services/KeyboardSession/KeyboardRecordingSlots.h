#pragma once

#include <TessimarCore/Models/KeyboardSession/BackgroundRecordingState.h>
#include <TessimarCore/Models/KeyboardSession/CaptureRequest.h>

#include <QDateTime>
#include <QString>
#include <QUuid>

#include <functional>
#include <memory>
#include <optional>

namespace CommonSettings {
class UserDefaults;
}

namespace TessimarCore {

class AudioLevelChannel;
class KeyboardSessionLock;

// The keyboard session store's recording host records: the live recording state with its heartbeat, level
// and capture progress, the containing program's presence, the keyboard's capture request and its stop
// request. Every write replaces a whole record; reads do not synchronize first. Only the capture-progress
// update takes a lock (the capture-control lock, without waiting): the design has one writer per record at
// a time. Callable from any thread; nothing throws; a missing or undecodable record reads as none.
class KeyboardRecordingSlots {
public:
    KeyboardRecordingSlots(std::shared_ptr<CommonSettings::UserDefaults> defaults,
                           std::function<QDateTime()> clock, AudioLevelChannel& audioLevel,
                           KeyboardSessionLock& captureControlLock);

    // A record without statusUpdatedAt gets the heartbeat's value, saved at once.
    std::optional<BackgroundRecordingState> loadRecordingState();
    void saveRecordingState(const BackgroundRecordingState& state);
    // A fresh recording record (the level channel to 0); removes the capture and stop requests.
    void startRecording(bool isPiPStandby, bool isPiPStandbyReady);
    bool markPiPStandbyReady();
    // A pause reason is kept only with the paused status.
    void updateRecordingStatus(BackgroundRecordingState::Status status,
                               std::optional<BackgroundRecordingState::PauseReason> pauseReason);
    void updateAudioLevel(float level);
    void setRecordingError(const QString& message);
    // Removes the recording state and both requests; the level channel to 0. Presence and capture control
    // stay.
    void stopRecording();
    bool isRecordingActive(double timeout);
    // False at once when the capture-control lock is busy, or for another session. Writes at most once per
    // captured whole second, or when the remaining seconds change.
    bool updateCaptureProgress(const QUuid& sessionID, qint64 durationMS,
                               std::optional<qint64> remainingSeconds);

    void updateMainAppPresence(bool isForeground);
    bool isMainAppForeground(double timeout);

    QUuid createCaptureRequest(const QDateTime& captureStartTime,
                               const std::optional<QString>& textBeforeCursor,
                               const std::optional<QString>& textAfterCursor,
                               const std::optional<QString>& selectedText);
    void saveCaptureRequest(const CaptureRequest& request);
    std::optional<CaptureRequest> loadCaptureRequest();
    void clearCaptureRequest();
    // Each acts only on the stored request of `requestId`, whatever its status.
    void updateCaptureStatus(CaptureRequest::Status status, const QUuid& requestId);
    void completeCaptureRequest(const QUuid& requestId, const QString& result);
    void failCaptureRequest(const QUuid& requestId, const QString& error);

    // A stop request is any data value under its key.
    void requestStop();
    bool isStopRequested();
    void clearStopRequest();

private:
    // Loads the recording state, changes it with `change` and saves it; nothing without a record.
    bool
    updateRecordingState(const std::function<void(BackgroundRecordingState&, const QDateTime& now)>& change);
    // Changes and saves the stored request of `requestId`; logs `mismatchWarning` when there is none.
    bool updateCaptureRequest(const QUuid& requestId, const QString& mismatchWarning,
                              const std::function<void(CaptureRequest&)>& change);

    const std::shared_ptr<CommonSettings::UserDefaults> m_defaults;
    const std::function<QDateTime()> m_clock;
    AudioLevelChannel& m_audioLevel;
    KeyboardSessionLock& m_captureControlLock;
};

} // namespace TessimarCore
