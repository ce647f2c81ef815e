#pragma once

#include <Shared/Config/AppConfig.h>
#include <Shared/Models/AlphaPromptDebugSnapshot.h>
#include <Shared/Models/DictationContext.h>

#include <QString>
#include <QStringList>

#include <optional>

namespace OrvoKeyboardHelper {

// Builds the speech prompt's dictionary, environment context and reference texts from a collected
// context and keeps their estimated size within one token budget; pieces that do not fit are cut to
// their share.
namespace ASRContextBudgetManager {

inline constexpr qsizetype tokenBudget = 10000;
inline constexpr qsizetype fixedOverhead = 30;

struct BudgetedComponents {
    std::optional<QStringList> dictionary;
    std::optional<QString> environmentContext;
    std::optional<QStringList> referenceTexts;
    std::optional<QString> metadataLine;
    std::optional<QString> textContext;

    friend bool operator==(const BudgetedComponents&, const BudgetedComponents&) = default;
};

BudgetedComponents buildBudgetedComponents(const std::optional<OrvoKeyboard::DictationContext>& context,
                                           const QStringList& dictionaryTerms,
                                           const QStringList& referenceTexts,
                                           OrvoKeyboard::AppConfig::ContextLevel level,
                                           bool allowSelectedText, bool allowVisibleScreenText);

std::optional<OrvoKeyboard::AlphaPromptDebugSnapshot>
makeAlphaPromptDebugSnapshot(const BudgetedComponents& components,
                             OrvoKeyboard::AppConfig::ContextLevel level);

// The items kept in order while their cost (estimate, plus 1 after the first) fits; nothing when none fits.
std::optional<QStringList> truncateDictionary(const QStringList& items, qsizetype maxTokens);

} // namespace ASRContextBudgetManager
} // namespace OrvoKeyboardHelper
