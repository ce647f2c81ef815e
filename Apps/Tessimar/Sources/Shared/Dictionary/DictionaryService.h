#pragma once

#include <Shared/Dictionary/AddTermResult.h>
#include <Shared/Dictionary/DictionaryImportParseResult.h>
#include <Shared/Dictionary/DictionaryImportPlan.h>
#include <Shared/Dictionary/EditTermResult.h>

#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

namespace OrvoKeyboard {

class ModelContext;

// The changes of the user's custom terms: each applies the dictionary's one duplicate rule (equal
// dictionaryNormalized forms), saves the caller's context and tells the personal-data sync what changed
// (nothing is told while the program has no sync coordinator). A save the store refuses is logged and
// rolled back, sends no notice and reports that nothing changed, so neither the pages nor the account
// believe in a change the store does not hold. Main thread, with the main window's context; nothing throws.
namespace DictionaryService {

// The text trimmed, stored with the source "manual". Nothing for blank text or a refused save.
std::optional<AddTermResult> addTerm(const QString& text, ModelContext& context);

// A rename to another form also records the old form's deletion for the sync.
EditTermResult editTerm(const std::shared_ptr<DictionaryEntry>& entry, const QString& newText,
                        ModelContext& context);

// Plans the import against the stored terms and `limit` and inserts what the plan imports, in its order.
// Returns the plan applied; after a refused save its termsToImport is empty.
DictionaryImportPlan importParsedTerms(const DictionaryImportParseResult& parseResult, ModelContext& context,
                                       qint64 limit);

// Keeps the oldest entry of each normalised form (fetch order among equal times) and repairs stale stored
// forms on the way. Returns the number removed: 0 when nothing was removed or the save was refused.
qint64 cleanupDuplicates(ModelContext& context);

// Removes every entry; returns their stored normalised forms in fetch order (one per entry), or nothing
// after a refused save.
QStringList clearAll(ModelContext& context);

} // namespace DictionaryService
} // namespace OrvoKeyboard
