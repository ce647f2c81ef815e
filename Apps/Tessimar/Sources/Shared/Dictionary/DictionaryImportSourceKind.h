#pragma once

#include <QString>

#include <optional>

namespace OrvoKeyboard {

// What an import reads: pasted text or a plain-text file (one term per line), or a CSV file (the term is
// the first column).
enum class DictionaryImportSourceKind { text, csv };

QString rawValue(DictionaryImportSourceKind kind);
std::optional<DictionaryImportSourceKind> dictionaryImportSourceKindFromRawValue(const QString& rawValue);

} // namespace OrvoKeyboard
