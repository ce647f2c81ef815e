#pragma once

#include <Shared/Dictionary/DictionaryImportInvalidReason.h>

#include <QString>

namespace OrvoKeyboard {

// One import line that is not a term, as read (without its line break, and on line 1 without a leading
// byte-order mark), untrimmed.
struct DictionaryImportInvalidLine {
    qint64 lineNumber = 0;
    QString rawValue;
    DictionaryImportInvalidReason reason = DictionaryImportInvalidReason::separator;

    friend bool operator==(const DictionaryImportInvalidLine&, const DictionaryImportInvalidLine&) = default;
};

} // namespace OrvoKeyboard
