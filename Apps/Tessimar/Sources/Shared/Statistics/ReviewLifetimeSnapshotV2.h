#pragma once

#include <QJsonObject>
#include <QUuid>

#include <optional>

namespace OrvoKeyboard {

// The review-prompt evidence in one record: lifetime dictation count, time and words, and the last
// counted dictation.
struct ReviewLifetimeSnapshotV2 {
    qint64 count = 0;
    double time = 0;
    qint64 words = 0;
    std::optional<QUuid> lastSessionID;
    double lastDuration = 0;
    qint64 lastWords = 0;

    QJsonObject toJson() const;
    // Every key but "lastSessionID" is required; throws CommonKit::DecodingError.
    static ReviewLifetimeSnapshotV2 fromJson(const QJsonObject& object);

    friend bool operator==(const ReviewLifetimeSnapshotV2&, const ReviewLifetimeSnapshotV2&) = default;
};

} // namespace OrvoKeyboard
