#pragma once

#include <QString>

#include <optional>

namespace TessimarCore {

// Which retry a failed assistant turn allows: the same turn's reply again, a new capture, or none. A record
// reads an unknown text as `noRetry`.
enum class OrvoEchoRetryKind { sameTurn, newCapture, noRetry };

QString rawValue(OrvoEchoRetryKind kind);
std::optional<OrvoEchoRetryKind> orvoEchoRetryKindFromRawValue(const QString& text);

} // namespace TessimarCore
