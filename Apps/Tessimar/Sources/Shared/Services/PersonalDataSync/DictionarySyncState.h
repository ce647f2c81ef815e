#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QMap>
#include <QString>

#include <optional>

namespace OrvoKeyboard {

// What this device remembers of one personal-data namespace between passes: the service document it last
// agreed with (the watermark: etag and canonical bytes), pending local edits, deletions the service has not
// yet seen, and the account all of it belongs to. Stored as JSON bytes; points in time keep whole seconds.
struct DictionarySyncState {
    qint64 schemaVersion = 1;
    std::optional<QString> lastSeenEtag;
    std::optional<QByteArray> lastSeenBlob;
    std::optional<QDateTime> lastSyncedAt;
    bool isDirty = false;
    // Advanced by every local edit or recorded deletion, so a pass can tell whether edits landed meanwhile.
    qint64 mutationGeneration = 0;
    // Normalised term -> deletion time (the dictionary set's timestamp text).
    QMap<QString, QString> tombstones;
    std::optional<QString> belongsToUserId;
    std::optional<QDateTime> remoteUpdatedAt;
    std::optional<QString> remoteLastModifiedByDeviceId;

    // The stored form. A stored document without "tombstones" reads the legacy "pendingDeletions"; one
    // without "schemaVersion" reads as version 0. Throws CommonKit::DecodingError for a value of the wrong
    // kind, Base64 that does not decode or a date that is not ISO 8601.
    static DictionarySyncState fromJson(const QByteArray& json);
    QByteArray toJson() const;

    friend bool operator==(const DictionarySyncState&, const DictionarySyncState&) = default;
};

} // namespace OrvoKeyboard
