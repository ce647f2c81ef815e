#include <CommonKit/LogKit.h>
#include <TessimarCore/Services/Language/TokenEstimator.h>

#include <Services/ASRContextBudgetManager.h>

namespace OrvoKeyboardHelper::ASRContextBudgetManager {
namespace {

using OrvoKeyboard::AppConfig;
using OrvoKeyboard::DictationContext;
using TessimarCore::TokenEstimator;
using Level = AppConfig::ContextLevel;

const CommonKit::LogCategory asrContextBudgetManagerLog{QStringLiteral("ASRBudget")};

bool atLeast(Level level, Level floor) {
    return int(level) >= int(floor);
}

std::optional<QString> visibleScreenTextForPrompt(const std::optional<DictationContext>& context, Level level,
                                                  bool allowVisibleScreenText) {
    if (!context || level != Level::fullWindow || !allowVisibleScreenText || !context->visibleScreenText ||
        context->visibleScreenText->isEmpty())
        return std::nullopt;
    return context->visibleScreenText;
}

std::optional<QString> formatMetadata(const std::optional<DictationContext>& context) {
    if (!context || context->appName.isEmpty())
        return std::nullopt;
    QString line = context->appName;
    if (context->windowTitle && !context->windowTitle->isEmpty())
        line += QStringLiteral(" - ") + *context->windowTitle;
    if (context->browserContext && !context->browserContext->domain.isEmpty())
        line += QStringLiteral(" - ") + context->browserContext->domain;
    return line;
}

std::optional<QString> formatTextContext(const std::optional<DictationContext>& context, Level level,
                                         bool allowSelectedText) {
    if (!context || !context->inputContext)
        return std::nullopt;
    const OrvoKeyboard::InputContext& input = *context->inputContext;
    QStringList parts;
    const auto add = [&parts](const std::optional<QString>& text, bool wanted) {
        if (wanted && text && !text->isEmpty())
            parts.append(*text);
    };
    add(input.surroundingBefore, atLeast(level, Level::surrounding));
    add(input.textBeforeCursor, atLeast(level, Level::cursor));
    if (allowSelectedText) {
        if (const std::optional<QString> selection = input.effectiveSelectedText())
            parts.append(*selection);
    }
    add(input.textAfterCursor, atLeast(level, Level::cursor));
    add(input.surroundingAfter, atLeast(level, Level::surrounding));
    if (parts.isEmpty())
        return std::nullopt;
    return parts.join(QLatin1Char('\n'));
}

std::optional<QString> combineEnvironmentContext(const std::optional<QString>& metadata,
                                                 const std::optional<QString>& textContext,
                                                 const std::optional<QString>& visibleScreenText) {
    QStringList parts;
    for (const std::optional<QString>* part : {&metadata, &textContext, &visibleScreenText}) {
        if (*part)
            parts.append(**part);
    }
    if (parts.isEmpty())
        return std::nullopt;
    return parts.join(QLatin1Char('\n'));
}

qsizetype estimate(const std::optional<QString>& text) {
    return text ? TokenEstimator::estimateTokenCount(*text) : 0;
}

qsizetype estimateList(const QStringList& items) {
    return items.isEmpty() ? 0 : TokenEstimator::estimateTokenCount(items.join(QLatin1Char(',')));
}

std::optional<QStringList> nonEmpty(const QStringList& items) {
    if (items.isEmpty())
        return std::nullopt;
    return items;
}

} // namespace

std::optional<QStringList> truncateDictionary(const QStringList& items, qsizetype maxTokens) {
    if (items.isEmpty())
        return std::nullopt;
    QStringList kept;
    qsizetype total = 0;
    for (const QString& item : items) {
        const qsizetype cost = TokenEstimator::estimateTokenCount(item) + (kept.isEmpty() ? 0 : 1);
        if (total + cost > maxTokens)
            break;
        kept.append(item);
        total += cost;
    }
    return nonEmpty(kept);
}

BudgetedComponents buildBudgetedComponents(const std::optional<DictationContext>& context,
                                           const QStringList& dictionaryTerms,
                                           const QStringList& referenceTexts, Level level,
                                           bool allowSelectedText, bool allowVisibleScreenText) {
    const std::optional<QString> visible = visibleScreenTextForPrompt(context, level, allowVisibleScreenText);
    const std::optional<QString> metadata = formatMetadata(context);
    std::optional<QString> textContext = formatTextContext(context, level, allowSelectedText);

    const qsizetype metadataTokens = estimate(metadata);
    const qsizetype textTokens = estimate(textContext);
    const qsizetype dictionaryTokens = estimateList(dictionaryTerms);
    const qsizetype referenceTokens = estimateList(referenceTexts);
    const qsizetype needed = metadataTokens + textTokens + dictionaryTokens + referenceTokens + fixedOverhead;

    if (needed <= tokenBudget) {
        return {nonEmpty(dictionaryTerms), combineEnvironmentContext(metadata, textContext, visible),
                nonEmpty(referenceTexts), metadata, textContext};
    }

    const double available = double(std::max<qsizetype>(tokenBudget - fixedOverhead - metadataTokens, 0));
    qsizetype shares[3] = {qsizetype(0.6 * available), qsizetype(0.25 * available),
                           qsizetype(0.15 * available)};
    const qsizetype tokens[3] = {dictionaryTokens, textTokens, referenceTokens};
    qsizetype spare = 0;
    for (int i = 0; i < 3; ++i)
        spare += shares[i] - std::min(tokens[i], shares[i]);
    if (spare >= 1) {
        qsizetype excess[3];
        qsizetype totalExcess = 0;
        for (int i = 0; i < 3; ++i) {
            excess[i] = std::max<qsizetype>(tokens[i] - shares[i], 0);
            totalExcess += excess[i];
        }
        if (totalExcess >= 1) {
            for (int i = 0; i < 3; ++i)
                shares[i] += qsizetype(double(excess[i]) * double(spare) / double(totalExcess));
        }
    }

    const std::optional<QStringList> dictionary = truncateDictionary(dictionaryTerms, shares[0]);
    const std::optional<QStringList> references = truncateDictionary(referenceTexts, shares[2]);
    if (textContext && textTokens > shares[1])
        textContext = TokenEstimator::truncate(*textContext, shares[1], QStringLiteral("..."));

    CommonKit::logInfo(QStringLiteral("ASR budget exceeded: %1/%2 tokens → dict=%3, text=%4, refs=%5")
                           .arg(needed)
                           .arg(tokenBudget)
                           .arg(shares[0])
                           .arg(shares[1])
                           .arg(shares[2]),
                       asrContextBudgetManagerLog);
    return {dictionary, combineEnvironmentContext(metadata, textContext, visible), references, metadata,
            textContext};
}

std::optional<OrvoKeyboard::AlphaPromptDebugSnapshot>
makeAlphaPromptDebugSnapshot(const BudgetedComponents& components, Level level) {
    const qsizetype dictionaryCount = components.dictionary ? components.dictionary->size() : 0;
    const qsizetype referenceCount = components.referenceTexts ? components.referenceTexts->size() : 0;
    if (!components.metadataLine && !components.textContext && dictionaryCount == 0 && referenceCount == 0)
        return std::nullopt;
    OrvoKeyboard::AlphaPromptDebugSnapshot snapshot;
    snapshot.contextLevelDisplayName = OrvoKeyboard::AlphaPromptDebugSnapshot::displayName(level);
    snapshot.metadataLine = components.metadataLine;
    snapshot.textContext = components.textContext;
    snapshot.dictionaryCount = dictionaryCount;
    snapshot.referenceTextCount = referenceCount;
    return snapshot;
}

} // namespace OrvoKeyboardHelper::ASRContextBudgetManager
