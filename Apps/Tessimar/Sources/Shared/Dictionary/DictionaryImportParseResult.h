#pragma once

#include <Shared/Dictionary/DictionaryImportCandidate.h>
#include <Shared/Dictionary/DictionaryImportInvalidLine.h>

#include <QList>

namespace OrvoKeyboard {

// Every line of an import sorted into a candidate, an invalid line, an empty line or a skipped header.
struct DictionaryImportParseResult {
    QList<DictionaryImportCandidate> candidates;
    QList<DictionaryImportInvalidLine> invalidLines;
    qint64 emptyLineCount = 0;
    // 0 or 1: a CSV input's "term" header.
    qint64 skippedHeaderCount = 0;

    static DictionaryImportParseResult empty() { return {}; }

    friend bool operator==(const DictionaryImportParseResult&, const DictionaryImportParseResult&) = default;
};

} // namespace OrvoKeyboard
