#pragma once

#include <QDateTime>
#include <QUuid>

namespace TessimarCore {
class RecordJsonReader;
class RecordJsonWriter;
} // namespace TessimarCore

namespace OrvoKeyboard {

// One echo-assistant turn whose reply was counted: "turnID", then "recordedAt" (seconds since 2001).
struct OrvoEchoUsageReceipt {
    QUuid turnID;
    QDateTime recordedAt;

    void write(TessimarCore::RecordJsonWriter& writer) const;
    // Throws CommonKit::DecodingError.
    static OrvoEchoUsageReceipt read(const TessimarCore::RecordJsonReader& reader);

    friend bool operator==(const OrvoEchoUsageReceipt&, const OrvoEchoUsageReceipt&) = default;
};

} // namespace OrvoKeyboard
