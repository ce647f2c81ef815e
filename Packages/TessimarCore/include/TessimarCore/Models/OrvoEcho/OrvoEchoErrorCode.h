#pragma once

#include <QString>

#include <optional>

namespace TessimarCore {

// The error an assistant conversation shows; its text is the case name, and an unknown text fails the
// record that holds it.
enum class OrvoEchoErrorCode {
    fullAccessRequired,
    authenticationRequired,
    noSpeech,
    captureBusy,
    captureCancelled,
    replyCancelled,
    replyUnavailable,
    connectionLost,
};

QString rawValue(OrvoEchoErrorCode code);
std::optional<OrvoEchoErrorCode> orvoEchoErrorCodeFromRawValue(const QString& text);
// The reply may be asked for again (cancelled, unavailable, connection lost).
bool allowsReplyRetry(OrvoEchoErrorCode code);
// A new recording may be made (no speech, capture busy or cancelled).
bool allowsCaptureRetry(OrvoEchoErrorCode code);

} // namespace TessimarCore
