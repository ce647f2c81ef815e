#pragma once

#include <QDateTime>

namespace TessimarCore {
class RecordJsonReader;
class RecordJsonWriter;
} // namespace TessimarCore

namespace OrvoKeyboard {

// When a corrupt echo-usage value was found and how large it was, kept for seven days under
// "stats.orvoEcho.usage.corruption.v1".
struct OrvoEchoUsageCorruptionMarker {
    QDateTime observedAt;
    QDateTime expiresAt;
    // At most one byte over the budget.
    qint64 cappedByteCount = 0;

    void write(TessimarCore::RecordJsonWriter& writer) const;
    // Throws CommonKit::DecodingError.
    static OrvoEchoUsageCorruptionMarker read(const TessimarCore::RecordJsonReader& reader);

    friend bool operator==(const OrvoEchoUsageCorruptionMarker&,
                           const OrvoEchoUsageCorruptionMarker&) = default;
};

} // namespace OrvoKeyboard
