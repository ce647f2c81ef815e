#include <Shared/Models/AlphaPromptDebugSnapshot.h>
#include <Shared/Support/JsonFields.h>

#include <QStringList>

namespace OrvoKeyboard {
namespace {

bool hasText(const std::optional<QString>& text) {
    return text && !text->isEmpty();
}

} // namespace

QString AlphaPromptDebugSnapshot::displayName(AppConfig::ContextLevel level) {
    switch (level) {
    case AppConfig::ContextLevel::off:
        return QStringLiteral("Off");
    case AppConfig::ContextLevel::metadata:
        return QStringLiteral("L1 (Metadata)");
    case AppConfig::ContextLevel::cursor:
        return QStringLiteral("L2 (Cursor)");
    case AppConfig::ContextLevel::surrounding:
        return QStringLiteral("L3 (Surrounding)");
    case AppConfig::ContextLevel::fullWindow:
        return QStringLiteral("L4 (Full Window)");
    }
    return QStringLiteral("Off");
}

AppConfig::ContextLevel
AlphaPromptDebugSnapshot::inferredLegacyContextLevel(const DictationContext& context) {
    if (hasText(context.visibleScreenText))
        return AppConfig::ContextLevel::fullWindow;
    if (!context.inputContext)
        return AppConfig::ContextLevel::metadata;
    const InputContext& input = *context.inputContext;
    if (hasText(input.surroundingBefore) || hasText(input.surroundingAfter))
        return AppConfig::ContextLevel::surrounding;
    if (hasText(input.textBeforeCursor) || hasText(input.textAfterCursor) || input.effectiveSelectedText())
        return AppConfig::ContextLevel::cursor;
    return AppConfig::ContextLevel::metadata;
}

std::optional<QString> AlphaPromptDebugSnapshot::legacyMetadataLine(const DictationContext& context) {
    if (context.appName.isEmpty())
        return std::nullopt;
    QString line = context.appName;
    if (hasText(context.windowTitle))
        line += QStringLiteral(" - ") + *context.windowTitle;
    if (context.browserContext && !context.browserContext->domain.isEmpty())
        line += QStringLiteral(" - ") + context.browserContext->domain;
    return line;
}

std::optional<QString> AlphaPromptDebugSnapshot::legacyTextContext(const DictationContext& context,
                                                                   AppConfig::ContextLevel level) {
    if (!context.inputContext || level == AppConfig::ContextLevel::off ||
        level == AppConfig::ContextLevel::metadata)
        return std::nullopt;
    const InputContext& input = *context.inputContext;
    const bool withSurroundings =
        level == AppConfig::ContextLevel::surrounding || level == AppConfig::ContextLevel::fullWindow;
    QStringList parts;
    const auto add = [&parts](const std::optional<QString>& part) {
        if (hasText(part))
            parts.append(*part);
    };
    if (withSurroundings)
        add(input.surroundingBefore);
    add(input.textBeforeCursor);
    add(input.effectiveSelectedText());
    add(input.textAfterCursor);
    if (withSurroundings)
        add(input.surroundingAfter);
    if (parts.isEmpty())
        return std::nullopt;
    return parts.join(QLatin1Char('\n'));
}

std::optional<AlphaPromptDebugSnapshot>
AlphaPromptDebugSnapshot::makeLegacyBackfillSnapshot(const DictationContext& context,
                                                     const std::optional<ProcessingMeta>& meta) {
    const AppConfig::ContextLevel level = inferredLegacyContextLevel(context);
    AlphaPromptDebugSnapshot snapshot{
        .contextLevelDisplayName = displayName(level),
        .metadataLine = legacyMetadataLine(context),
        .textContext = legacyTextContext(context, level),
        .dictionaryCount = meta && meta->dictionaryCount ? *meta->dictionaryCount : 0,
        .referenceTextCount = 0,
    };
    if (!snapshot.metadataLine && !snapshot.textContext && snapshot.dictionaryCount <= 0)
        return std::nullopt;
    return snapshot;
}

QJsonObject AlphaPromptDebugSnapshot::toJson() const {
    QJsonObject object{{QStringLiteral("contextLevelDisplayName"), contextLevelDisplayName}};
    if (metadataLine)
        object.insert(QStringLiteral("metadataLine"), *metadataLine);
    if (textContext)
        object.insert(QStringLiteral("textContext"), *textContext);
    object.insert(QStringLiteral("dictionaryCount"), dictionaryCount);
    object.insert(QStringLiteral("referenceTextCount"), referenceTextCount);
    return object;
}

AlphaPromptDebugSnapshot AlphaPromptDebugSnapshot::fromJson(const QJsonObject& object) {
    using namespace JsonFields;
    return AlphaPromptDebugSnapshot{
        .contextLevelDisplayName = requiredString(object, QStringLiteral("contextLevelDisplayName")),
        .metadataLine = optionalString(object, QStringLiteral("metadataLine")),
        .textContext = optionalString(object, QStringLiteral("textContext")),
        .dictionaryCount = requiredInt64(object, QStringLiteral("dictionaryCount")),
        .referenceTextCount = requiredInt64(object, QStringLiteral("referenceTextCount")),
    };
}

} // namespace OrvoKeyboard
