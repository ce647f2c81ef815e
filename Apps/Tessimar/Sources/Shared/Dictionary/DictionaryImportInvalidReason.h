#pragma once

#include <QString>

#include <optional>

namespace OrvoKeyboard {

// Why an import line is not a term; only the first failed rule, in this order, is reported.
enum class DictionaryImportInvalidReason {
    // More than one term on the line (a list separator).
    separator,
    tab,
    // A control or format character (Unicode categories Cc and Cf).
    controlCharacter,
    // More than 100 user-perceived characters.
    tooLong,
};

QString rawValue(DictionaryImportInvalidReason reason);
std::optional<DictionaryImportInvalidReason>
dictionaryImportInvalidReasonFromRawValue(const QString& rawValue);

} // namespace OrvoKeyboard
