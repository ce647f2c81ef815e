#pragma once

#include <QStringList>

namespace OrvoKeyboard {

// What an import adds and why it leaves the other candidates out. candidateCount is the number of
// termsToImport plus duplicateCount, existingCount and overLimitCount.
struct DictionaryImportPlan {
    // Display forms, in line order.
    QStringList termsToImport;
    qint64 candidateCount = 0;
    qint64 invalidCount = 0;
    qint64 emptyLineCount = 0;
    qint64 skippedHeaderCount = 0;
    // Repeats of a form met earlier in the same input.
    qint64 duplicateCount = 0;
    // Forms the dictionary already holds.
    qint64 existingCount = 0;
    // New forms left out because the dictionary would pass its limit.
    qint64 overLimitCount = 0;

    friend bool operator==(const DictionaryImportPlan&, const DictionaryImportPlan&) = default;
};

} // namespace OrvoKeyboard
