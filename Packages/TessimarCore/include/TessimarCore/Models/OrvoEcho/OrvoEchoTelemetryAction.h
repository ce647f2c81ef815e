#pragma once

#include <TessimarCore/Models/OrvoEcho/OrvoEchoTelemetryPhase.h>

#include <QString>

#include <optional>

namespace TessimarCore {

// The control the user tapped in the assistant (telemetry vocabulary); `continueConversation` is the case
// the wire calls "continue", a word C++ keeps for itself.
enum class OrvoEchoTelemetryAction {
    continueConversation,
    stopRecording,
    copy,
    insert,
    retryCapture,
    retryReply,
    newPage,
    close
};

QString rawValue(OrvoEchoTelemetryAction value);
std::optional<OrvoEchoTelemetryAction> orvoEchoTelemetryActionFromRawValue(const QString& text);
// Closing is valid in every phase, stopping only while recording, the two retries only on an error, the
// other four only with a reply ready.
bool isValid(OrvoEchoTelemetryAction action, OrvoEchoTelemetryPhase phase);

} // namespace TessimarCore
