#pragma once

#include <QDateTime>
#include <QString>
#include <QUuid>

#include <optional>

namespace TessimarCore {

class RecordJsonReader;
class RecordJsonWriter;

// The keyboard's recording host's live record ("background.recording.state"): its status, level, capture
// progress and the heartbeat that tells the keyboard the host is alive. Ages are plain subtractions from
// `now`, negative for a time in the future (which counts as alive).
struct BackgroundRecordingState {
    enum class Status { idle, recording, paused, error };
    // Read leniently: a text outside the table is `unknown`.
    enum class PauseReason {
        audioSessionDefault,
        appWasSuspended,
        builtInMicMuted,
        sceneWasBackgrounded,
        routeDisconnected,
        deviceUnauthenticated,
        unknown,
    };

    Status status = Status::idle;
    std::optional<QDateTime> startedAt;
    float audioLevel = 0;
    std::optional<QString> errorMessage;
    QDateTime heartbeat;
    std::optional<QDateTime> statusUpdatedAt;
    std::optional<QUuid> activeCaptureSessionId;
    std::optional<QDateTime> captureStartedAt;
    std::optional<qint64> capturedDurationMS;
    std::optional<qint64> captureRemainingSeconds;
    std::optional<PauseReason> pauseReason;
    std::optional<bool> isPiPStandby;
    std::optional<bool> isPiPStandbyReady;

    static QString rawValue(Status status);
    static std::optional<Status> statusFromRawValue(const QString& text);
    static QString rawValue(PauseReason reason);
    // Nothing for a text outside the table (decoding reads such a text as `unknown` instead).
    static std::optional<PauseReason> pauseReasonFromRawValue(const QString& text);

    bool isRecording() const { return status == Status::recording || status == Status::paused; }
    bool isResidentPiPStandby() const { return isPiPStandby == true && isPiPStandbyReady != false; }
    // Seconds since `startedAt` (0 without it), since `captureStartedAt` (0 without it), and since the last
    // status change (the heartbeat when that is unknown).
    double duration(const QDateTime& now) const;
    double captureDuration(const QDateTime& now) const;
    double statusAge(const QDateTime& now) const;
    bool isAlive(const QDateTime& at, double timeout) const;

    // 30 s while paused, 5 s for every other status and for none.
    static double heartbeatTimeout(std::optional<Status> status);
    // Whether the host must stop and start its audio engine in full.
    static bool needsFullStopStartRepair(const std::optional<BackgroundRecordingState>& recordingState,
                                         bool isEngineRunning, const QDateTime& now,
                                         bool engineIntentionallyOff);

    void write(RecordJsonWriter& writer) const;
    static BackgroundRecordingState read(const RecordJsonReader& reader);

    friend bool operator==(const BackgroundRecordingState&, const BackgroundRecordingState&) = default;
};

// Seconds from `from` to `to`, with the millisecond precision the records keep.
double secondsBetween(const QDateTime& from, const QDateTime& to);

} // namespace TessimarCore
