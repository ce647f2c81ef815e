#pragma once

#include <Shared/Models/AlphaPromptDebugSnapshot.h>
#include <Shared/Models/DictationContext.h>

#include <QDateTime>
#include <QJsonObject>
#include <QUuid>

#include <optional>

namespace OrvoKeyboard {

// The alpha variant's per-record debug artifact: the record's dictation context and what went into the
// speech prompt. Its JSON keeps the record identifier upper case and the creation time as seconds since
// 2001-01-01 UTC.
struct AlphaHistoryDebugArtifact {
    QUuid recordId;
    QDateTime createdAt;
    std::optional<DictationContext> context;
    std::optional<AlphaPromptDebugSnapshot> promptDebug;

    QJsonObject toJson() const;
    // Throws CommonKit::DecodingError.
    static AlphaHistoryDebugArtifact fromJson(const QJsonObject& object);

    friend bool operator==(const AlphaHistoryDebugArtifact&, const AlphaHistoryDebugArtifact&) = default;
};

} // namespace OrvoKeyboard
