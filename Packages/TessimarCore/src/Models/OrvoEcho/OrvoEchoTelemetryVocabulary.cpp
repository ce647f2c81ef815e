#include "../KeyboardSession/TextTable.h"

#include <TessimarCore/Models/OrvoEcho/CachedRefinementTelemetryAction.h>
#include <TessimarCore/Models/OrvoEcho/OrvoEchoTelemetryAction.h>
#include <TessimarCore/Models/OrvoEcho/OrvoEchoTelemetryDropReason.h>
#include <TessimarCore/Models/OrvoEcho/OrvoEchoTelemetryEntryReason.h>
#include <TessimarCore/Models/OrvoEcho/OrvoEchoTelemetryEntrySurface.h>
#include <TessimarCore/Models/OrvoEcho/OrvoEchoTelemetryRelayAge.h>

#include <cmath>

namespace TessimarCore {
namespace {

using TelemetrySurface = OrvoEchoTelemetryEntrySurface;
using TelemetryOutcome = OrvoEchoTelemetryEntryOutcome;
using TelemetryReason = OrvoEchoTelemetryEntryReason;
using TelemetryAction = OrvoEchoTelemetryAction;
using TelemetryPhase = OrvoEchoTelemetryPhase;
using TelemetryCached = CachedRefinementTelemetryAction;
using TelemetryDrop = OrvoEchoTelemetryDropReason;
using TelemetryAge = OrvoEchoTelemetryRelayAge;

constexpr detail::TextTable<TelemetrySurface, 2> telemetrySurfaces{
    {{TelemetrySurface::voice, "voice"}, {TelemetrySurface::typing, "typing"}}};
constexpr detail::TextTable<TelemetryOutcome, 2> telemetryOutcomes{
    {{TelemetryOutcome::accepted, "accepted"}, {TelemetryOutcome::blocked, "blocked"}}};
constexpr detail::TextTable<TelemetryReason, 6> telemetryReasons{{
    {TelemetryReason::captureRequested, "capture_requested"},
    {TelemetryReason::launchRequested, "launch_requested"},
    {TelemetryReason::reattached, "reattached"},
    {TelemetryReason::fullAccessRequired, "full_access_required"},
    {TelemetryReason::notAuthenticated, "not_authenticated"},
    {TelemetryReason::captureBusy, "capture_busy"},
}};
constexpr detail::TextTable<TelemetryAction, 8> telemetryActions{{
    {TelemetryAction::continueConversation, "continue"},
    {TelemetryAction::stopRecording, "stop_recording"},
    {TelemetryAction::copy, "copy"},
    {TelemetryAction::insert, "insert"},
    {TelemetryAction::retryCapture, "retry_capture"},
    {TelemetryAction::retryReply, "retry_reply"},
    {TelemetryAction::newPage, "new_page"},
    {TelemetryAction::close, "close"},
}};
constexpr detail::TextTable<TelemetryPhase, 8> telemetryPhases{{
    {TelemetryPhase::recording, "recording"},
    {TelemetryPhase::processing, "processing"},
    {TelemetryPhase::promptRevealing, "prompt_revealing"},
    {TelemetryPhase::promptAbsorbing, "prompt_absorbing"},
    {TelemetryPhase::replyGenerating, "reply_generating"},
    {TelemetryPhase::replyReady, "reply_ready"},
    {TelemetryPhase::replyAbsorbing, "reply_absorbing"},
    {TelemetryPhase::error, "error"},
}};
constexpr detail::TextTable<TelemetryCached, 5> telemetryCachedActions{{
    {TelemetryCached::shown, "shown"},
    {TelemetryCached::tapped, "tapped"},
    {TelemetryCached::applied, "applied"},
    {TelemetryCached::rejected, "rejected"},
    {TelemetryCached::unverified, "unverified"},
}};
constexpr detail::TextTable<TelemetryDrop, 5> telemetryDropReasons{{
    {TelemetryDrop::queueFull, "queue_full"},
    {TelemetryDrop::expired, "expired"},
    {TelemetryDrop::appendLockBusy, "append_lock_busy"},
    {TelemetryDrop::corruptFile, "corrupt_file"},
    {TelemetryDrop::writeFailed, "write_failed"},
}};
constexpr detail::TextTable<TelemetryAge, 5> telemetryAges{{
    {TelemetryAge::under5Seconds, "under_5s"},
    {TelemetryAge::under1Minute, "under_1m"},
    {TelemetryAge::under1Hour, "under_1h"},
    {TelemetryAge::under1Day, "under_1d"},
    {TelemetryAge::over1Day, "over_1d"},
}};

} // namespace

QString rawValue(TelemetrySurface value) {
    return detail::textOf(telemetrySurfaces, value);
}
std::optional<TelemetrySurface> orvoEchoTelemetryEntrySurfaceFromRawValue(const QString& text) {
    return detail::valueOf(telemetrySurfaces, text);
}

QString rawValue(TelemetryOutcome value) {
    return detail::textOf(telemetryOutcomes, value);
}

QString rawValue(TelemetryReason value) {
    return detail::textOf(telemetryReasons, value);
}
std::optional<TelemetryReason> orvoEchoTelemetryEntryReasonFromRawValue(const QString& text) {
    return detail::valueOf(telemetryReasons, text);
}
TelemetryOutcome outcome(TelemetryReason reason) {
    const bool accepted = reason == TelemetryReason::captureRequested ||
                          reason == TelemetryReason::launchRequested || reason == TelemetryReason::reattached;
    return accepted ? TelemetryOutcome::accepted : TelemetryOutcome::blocked;
}

QString rawValue(TelemetryAction value) {
    return detail::textOf(telemetryActions, value);
}
std::optional<TelemetryAction> orvoEchoTelemetryActionFromRawValue(const QString& text) {
    return detail::valueOf(telemetryActions, text);
}
bool isValid(TelemetryAction action, TelemetryPhase phase) {
    switch (action) {
    case TelemetryAction::close:
        return true;
    case TelemetryAction::stopRecording:
        return phase == TelemetryPhase::recording;
    case TelemetryAction::retryCapture:
    case TelemetryAction::retryReply:
        return phase == TelemetryPhase::error;
    case TelemetryAction::continueConversation:
    case TelemetryAction::copy:
    case TelemetryAction::insert:
    case TelemetryAction::newPage:
        break;
    }
    return phase == TelemetryPhase::replyReady;
}

QString rawValue(TelemetryPhase value) {
    return detail::textOf(telemetryPhases, value);
}
std::optional<TelemetryPhase> orvoEchoTelemetryPhaseFromRawValue(const QString& text) {
    return detail::valueOf(telemetryPhases, text);
}

QString rawValue(TelemetryCached value) {
    return detail::textOf(telemetryCachedActions, value);
}
std::optional<TelemetryCached> cachedRefinementTelemetryActionFromRawValue(const QString& text) {
    return detail::valueOf(telemetryCachedActions, text);
}

QString rawValue(TelemetryDrop value) {
    return detail::textOf(telemetryDropReasons, value);
}
std::optional<TelemetryDrop> orvoEchoTelemetryDropReasonFromRawValue(const QString& text) {
    return detail::valueOf(telemetryDropReasons, text);
}

QString rawValue(TelemetryAge value) {
    return detail::textOf(telemetryAges, value);
}
TelemetryAge resolveRelayAge(const QDateTime& createdAt, const QDateTime& drainedAt) {
    const double age = double(createdAt.msecsTo(drainedAt)) / 1000.0;
    if (!(age >= 5))
        return TelemetryAge::under5Seconds; // negative telemetryAges included
    if (age < 60)
        return TelemetryAge::under1Minute;
    if (age < 3600)
        return TelemetryAge::under1Hour;
    return age < 86400 ? TelemetryAge::under1Day : TelemetryAge::over1Day;
}

} // namespace TessimarCore
