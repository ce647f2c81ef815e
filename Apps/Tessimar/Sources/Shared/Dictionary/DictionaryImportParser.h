#pragma once

#include <Shared/Dictionary/DictionaryImportParseResult.h>
#include <Shared/Dictionary/DictionaryImportSourceKind.h>

#include <QString>

namespace OrvoKeyboard {

// Sorts the lines of a pasted text or an import file into terms and rejected lines. Pure: no store, no
// files, no shared state, so it runs on any thread.
namespace DictionaryImportParser {

// The longest term, in user-perceived characters after white space is collapsed.
inline constexpr qsizetype maximumTermLength = 100;

// Never fails: every line ends up as a candidate, an invalid line, an empty line or the skipped header.
DictionaryImportParseResult parseCore(const QString& input, DictionaryImportSourceKind sourceKind);

} // namespace DictionaryImportParser
} // namespace OrvoKeyboard
