#pragma once

#include <QString>

namespace OrvoKeyboard {

// One import line that is a term.
struct DictionaryImportCandidate {
    // Counting from 1, empty lines included.
    qint64 lineNumber = 0;
    // The display form.
    QString term;
    QString normalizedTerm;

    friend bool operator==(const DictionaryImportCandidate&, const DictionaryImportCandidate&) = default;
};

} // namespace OrvoKeyboard
