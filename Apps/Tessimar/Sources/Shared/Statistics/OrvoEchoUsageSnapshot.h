#pragma once

#include <Shared/Statistics/OrvoEchoUsageReceipt.h>

#include <QList>

namespace OrvoKeyboard {

// The echo assistant's reply usage as the shared settings keep it under "stats.orvoEcho.usage.v1": JSON
// with the keys in this order, UUIDs in upper case, times as seconds since 2001.
struct OrvoEchoUsageSnapshot {
    // Format version, fixed at creation; 1 in every snapshot this system creates.
    qint64 version = 1;
    // The line of revisions; new when a corrupt value is reset and when the revision ran out.
    QUuid generation;
    quint64 revision = 0;
    qint64 replyCount = 0;
    qint64 replyWordCount = 0;
    // The turns counted in the last 24 hours, newest last.
    QList<OrvoEchoUsageReceipt> recentTurnReceipts;

    // Version 1, the all-zero generation, nothing counted: no readable usage. Never written.
    static OrvoEchoUsageSnapshot unavailable();
    // Version 1, a new generation, nothing counted: replaces a corrupt value.
    static OrvoEchoUsageSnapshot fresh();

    void write(TessimarCore::RecordJsonWriter& writer) const;
    // Every key is required. Throws CommonKit::DecodingError.
    static OrvoEchoUsageSnapshot read(const TessimarCore::RecordJsonReader& reader);

    friend bool operator==(const OrvoEchoUsageSnapshot&, const OrvoEchoUsageSnapshot&) = default;
};

} // namespace OrvoKeyboard
