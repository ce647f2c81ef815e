#pragma once

#include <Shared/Dictionary/DictionaryImportParseResult.h>
#include <Shared/Dictionary/DictionaryImportPlan.h>

#include <QSet>
#include <QString>

namespace OrvoKeyboard {

// Decides which candidates of a parsed import are really added. Pure.
namespace DictionaryImportPlanner {

// Drops repeats within the input (the first occurrence's written form counts), forms the dictionary holds
// (`existingNormalizedTerms`) and new forms past `limit` entries in all. Never fails.
DictionaryImportPlan plan(const DictionaryImportParseResult& parseResult,
                          const QSet<QString>& existingNormalizedTerms, qint64 currentEntryCount,
                          qint64 limit);

} // namespace DictionaryImportPlanner
} // namespace OrvoKeyboard
