#include "TextTable.h"

#include <TessimarCore/Models/KeyboardSession/BackgroundRecordingState.h>
#include <TessimarCore/Models/KeyboardSession/RecordJsonReader.h>
#include <TessimarCore/Models/KeyboardSession/RecordJsonWriter.h>

namespace TessimarCore {
namespace {

using Status = BackgroundRecordingState::Status;
using PauseReason = BackgroundRecordingState::PauseReason;

constexpr detail::TextTable<Status, 4> statuses{{
    {Status::idle, "idle"},
    {Status::recording, "recording"},
    {Status::paused, "paused"},
    {Status::error, "error"},
}};

constexpr detail::TextTable<PauseReason, 7> pauseReasons{{
    {PauseReason::audioSessionDefault, "audio-session-default"},
    {PauseReason::appWasSuspended, "app-was-suspended"},
    {PauseReason::builtInMicMuted, "built-in-mic-muted"},
    {PauseReason::sceneWasBackgrounded, "scene-was-backgrounded"},
    {PauseReason::routeDisconnected, "route-disconnected"},
    {PauseReason::deviceUnauthenticated, "device-unauthenticated"},
    {PauseReason::unknown, "unknown"},
}};

PauseReason pauseReasonLeniently(const QString& text) {
    return BackgroundRecordingState::pauseReasonFromRawValue(text).value_or(PauseReason::unknown);
}

} // namespace

double secondsBetween(const QDateTime& from, const QDateTime& to) {
    return double(from.msecsTo(to)) / 1000.0;
}

QString BackgroundRecordingState::rawValue(Status status) {
    return detail::textOf(statuses, status);
}

std::optional<Status> BackgroundRecordingState::statusFromRawValue(const QString& text) {
    return detail::valueOf(statuses, text);
}

QString BackgroundRecordingState::rawValue(PauseReason reason) {
    return detail::textOf(pauseReasons, reason);
}

std::optional<PauseReason> BackgroundRecordingState::pauseReasonFromRawValue(const QString& text) {
    return detail::valueOf(pauseReasons, text);
}

double BackgroundRecordingState::duration(const QDateTime& now) const {
    return startedAt ? secondsBetween(*startedAt, now) : 0;
}

double BackgroundRecordingState::captureDuration(const QDateTime& now) const {
    return captureStartedAt ? secondsBetween(*captureStartedAt, now) : 0;
}

double BackgroundRecordingState::statusAge(const QDateTime& now) const {
    return secondsBetween(statusUpdatedAt.value_or(heartbeat), now);
}

bool BackgroundRecordingState::isAlive(const QDateTime& at, double timeout) const {
    return secondsBetween(heartbeat, at) < timeout;
}

double BackgroundRecordingState::heartbeatTimeout(std::optional<Status> status) {
    return status == Status::paused ? 30 : 5;
}

bool BackgroundRecordingState::needsFullStopStartRepair(const std::optional<BackgroundRecordingState>& state,
                                                        bool isEngineRunning, const QDateTime& now,
                                                        bool engineIntentionallyOff) {
    if (!state)
        return true;
    const bool stale = secondsBetween(state->heartbeat, now) >= heartbeatTimeout(state->status);
    if (state->status == Status::paused && !stale)
        return false;
    if (state->status == Status::idle || state->status == Status::error || stale)
        return true;
    return !isEngineRunning && !engineIntentionallyOff;
}

void BackgroundRecordingState::write(RecordJsonWriter& writer) const {
    writer.string("status", rawValue(status))
        .optionalDate("startedAt", startedAt)
        .singlePrecision("audioLevel", audioLevel)
        .optionalString("errorMessage", errorMessage)
        .date("heartbeat", heartbeat)
        .optionalDate("statusUpdatedAt", statusUpdatedAt)
        .optionalUuid("activeCaptureSessionId", activeCaptureSessionId)
        .optionalDate("captureStartedAt", captureStartedAt)
        .optionalInteger("capturedDurationMS", capturedDurationMS)
        .optionalInteger("captureRemainingSeconds", captureRemainingSeconds)
        .optionalEnumeration("pauseReason", pauseReason, &BackgroundRecordingState::rawValue)
        .optionalBoolean("isPiPStandby", isPiPStandby)
        .optionalBoolean("isPiPStandbyReady", isPiPStandbyReady);
}

BackgroundRecordingState BackgroundRecordingState::read(const RecordJsonReader& reader) {
    BackgroundRecordingState state;
    state.status = reader.enumeration("status", &statusFromRawValue);
    state.startedAt = reader.optionalDate("startedAt");
    state.audioLevel = reader.singlePrecision("audioLevel");
    state.errorMessage = reader.optionalString("errorMessage");
    state.heartbeat = reader.date("heartbeat");
    state.statusUpdatedAt = reader.optionalDate("statusUpdatedAt");
    state.activeCaptureSessionId = reader.optionalUuid("activeCaptureSessionId");
    state.captureStartedAt = reader.optionalDate("captureStartedAt");
    state.capturedDurationMS = reader.optionalInteger("capturedDurationMS");
    state.captureRemainingSeconds = reader.optionalInteger("captureRemainingSeconds");
    if (const std::optional<QString> reason = reader.optionalString("pauseReason"))
        state.pauseReason = pauseReasonLeniently(*reason);
    state.isPiPStandby = reader.optionalBoolean("isPiPStandby");
    state.isPiPStandbyReady = reader.optionalBoolean("isPiPStandbyReady");
    return state;
}

} // namespace TessimarCore
