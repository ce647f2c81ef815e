#pragma once

#include <QDateTime>
#include <QJsonObject>
#include <QString>
#include <QUuid>

#include <optional>

namespace TessimarCore {

// One record of the legacy index file "history.json" (a JSON array of these). Keys are the field names;
// "createdAt" is seconds since 2001-01-01T00:00:00Z.
struct RecordingHistoryEntry {
    QUuid id;
    QString filename;
    QDateTime createdAt;
    qint64 durationMS = 0;
    qint64 fileSize = 0;
    std::optional<QString> transcription;
    std::optional<QString> outputMode;
    std::optional<QString> errorReason;

    QJsonObject toJson() const;
    // Nothing when a required key is missing or has the wrong type.
    static std::optional<RecordingHistoryEntry> fromJson(const QJsonObject& object);

    friend bool operator==(const RecordingHistoryEntry&, const RecordingHistoryEntry&) = default;
};

} // namespace TessimarCore
