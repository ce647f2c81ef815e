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

using Surface = OrvoEchoTelemetryEntrySurface;
using Outcome = OrvoEchoTelemetryEntryOutcome;
using Reason = OrvoEchoTelemetryEntryReason;
using Action = OrvoEchoTelemetryAction;
using Phase = OrvoEchoTelemetryPhase;
using Cached = CachedRefinementTelemetryAction;
using Drop = OrvoEchoTelemetryDropReason;
using Age = OrvoEchoTelemetryRelayAge;

constexpr detail::TextTable<Surface, 2> surfaces{{{Surface::voice, "voice"}, {Surface::typing, "typing"}}};
constexpr detail::TextTable<Outcome, 2> outcomes{
    {{Outcome::accepted, "accepted"}, {Outcome::blocked, "blocked"}}};
constexpr detail::TextTable<Reason, 6> reasons{{
    {Reason::captureRequested, "capture_requested"},
    {Reason::launchRequested, "launch_requested"},
    {Reason::reattached, "reattached"},
    {Reason::fullAccessRequired, "full_access_required"},
    {Reason::notAuthenticated, "not_authenticated"},
    {Reason::captureBusy, "capture_busy"},
}};
constexpr detail::TextTable<Action, 8> actions{{
    {Action::continueConversation, "continue"},
    {Action::stopRecording, "stop_recording"},
    {Action::copy, "copy"},
    {Action::insert, "insert"},
    {Action::retryCapture, "retry_capture"},
    {Action::retryReply, "retry_reply"},
    {Action::newPage, "new_page"},
    {Action::close, "close"},
}};
constexpr detail::TextTable<Phase, 8> phases{{
    {Phase::recording, "recording"},
    {Phase::processing, "processing"},
    {Phase::promptRevealing, "prompt_revealing"},
    {Phase::promptAbsorbing, "prompt_absorbing"},
    {Phase::replyGenerating, "reply_generating"},
    {Phase::replyReady, "reply_ready"},
    {Phase::replyAbsorbing, "reply_absorbing"},
    {Phase::error, "error"},
}};
constexpr detail::TextTable<Cached, 5> cachedActions{{
    {Cached::shown, "shown"},
    {Cached::tapped, "tapped"},
    {Cached::applied, "applied"},
    {Cached::rejected, "rejected"},
    {Cached::unverified, "unverified"},
}};
constexpr detail::TextTable<Drop, 5> dropReasons{{
    {Drop::queueFull, "queue_full"},
    {Drop::expired, "expired"},
    {Drop::appendLockBusy, "append_lock_busy"},
    {Drop::corruptFile, "corrupt_file"},
    {Drop::writeFailed, "write_failed"},
}};
constexpr detail::TextTable<Age, 5> ages{{
    {Age::under5Seconds, "under_5s"},
    {Age::under1Minute, "under_1m"},
    {Age::under1Hour, "under_1h"},
    {Age::under1Day, "under_1d"},
    {Age::over1Day, "over_1d"},
}};

} // namespace

QString rawValue(Surface value) {
    return detail::textOf(surfaces, value);
}
std::optional<Surface> orvoEchoTelemetryEntrySurfaceFromRawValue(const QString& text) {
    return detail::valueOf(surfaces, text);
}

QString rawValue(Outcome value) {
    return detail::textOf(outcomes, value);
}

QString rawValue(Reason value) {
    return detail::textOf(reasons, value);
}
std::optional<Reason> orvoEchoTelemetryEntryReasonFromRawValue(const QString& text) {
    return detail::valueOf(reasons, text);
}
Outcome outcome(Reason reason) {
    const bool accepted = reason == Reason::captureRequested || reason == Reason::launchRequested ||
                          reason == Reason::reattached;
    return accepted ? Outcome::accepted : Outcome::blocked;
}

QString rawValue(Action value) {
    return detail::textOf(actions, value);
}
std::optional<Action> orvoEchoTelemetryActionFromRawValue(const QString& text) {
    return detail::valueOf(actions, text);
}
bool isValid(Action action, Phase phase) {
    switch (action) {
    case Action::close:
        return true;
    case Action::stopRecording:
        return phase == Phase::recording;
    case Action::retryCapture:
    case Action::retryReply:
        return phase == Phase::error;
    case Action::continueConversation:
    case Action::copy:
    case Action::insert:
    case Action::newPage:
        break;
    }
    return phase == Phase::replyReady;
}

QString rawValue(Phase value) {
    return detail::textOf(phases, value);
}
std::optional<Phase> orvoEchoTelemetryPhaseFromRawValue(const QString& text) {
    return detail::valueOf(phases, text);
}

QString rawValue(Cached value) {
    return detail::textOf(cachedActions, value);
}
std::optional<Cached> cachedRefinementTelemetryActionFromRawValue(const QString& text) {
    return detail::valueOf(cachedActions, text);
}

QString rawValue(Drop value) {
    return detail::textOf(dropReasons, value);
}
std::optional<Drop> orvoEchoTelemetryDropReasonFromRawValue(const QString& text) {
    return detail::valueOf(dropReasons, text);
}

QString rawValue(Age value) {
    return detail::textOf(ages, value);
}
Age resolveRelayAge(const QDateTime& createdAt, const QDateTime& drainedAt) {
    const double age = double(createdAt.msecsTo(drainedAt)) / 1000.0;
    if (!(age >= 5))
        return Age::under5Seconds; // negative ages included
    if (age < 60)
        return Age::under1Minute;
    if (age < 3600)
        return Age::under1Hour;
    return age < 86400 ? Age::under1Day : Age::over1Day;
}

} // namespace TessimarCore
