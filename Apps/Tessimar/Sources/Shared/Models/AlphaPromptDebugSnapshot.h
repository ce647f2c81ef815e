#pragma once

#include <Shared/Config/AppConfig.h>
#include <Shared/Models/DictationContext.h>
#include <Shared/Models/ProcessingMeta.h>

#include <QJsonObject>
#include <QString>

#include <optional>

namespace OrvoKeyboard {

// What went into the speech prompt's context for one dictation, kept in the alpha variant's debug
// artifacts.
struct AlphaPromptDebugSnapshot {
    QString contextLevelDisplayName;
    std::optional<QString> metadataLine;
    std::optional<QString> textContext;
    qint64 dictionaryCount = 0;
    qint64 referenceTextCount = 0;

    // The snapshot an old record's legacy context and metadata still allow, or nothing when it would
    // hold nothing.
    static std::optional<AlphaPromptDebugSnapshot>
    makeLegacyBackfillSnapshot(const DictationContext& context, const std::optional<ProcessingMeta>& meta);

    static QString displayName(AppConfig::ContextLevel level);
    static AppConfig::ContextLevel inferredLegacyContextLevel(const DictationContext& context);
    static std::optional<QString> legacyMetadataLine(const DictationContext& context);
    static std::optional<QString> legacyTextContext(const DictationContext& context,
                                                    AppConfig::ContextLevel level);

    QJsonObject toJson() const;
    // Throws CommonKit::DecodingError.
    static AlphaPromptDebugSnapshot fromJson(const QJsonObject& object);

    friend bool operator==(const AlphaPromptDebugSnapshot&, const AlphaPromptDebugSnapshot&) = default;
};

} // namespace OrvoKeyboard
