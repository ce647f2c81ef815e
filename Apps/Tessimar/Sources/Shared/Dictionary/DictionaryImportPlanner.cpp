#include <Shared/Dictionary/DictionaryImportPlanner.h>

#include <algorithm>

namespace OrvoKeyboard::DictionaryImportPlanner {

DictionaryImportPlan plan(const DictionaryImportParseResult& parseResult,
                          const QSet<QString>& existingNormalizedTerms, qint64 currentEntryCount,
                          qint64 limit) {
    DictionaryImportPlan plan;
    plan.candidateCount = parseResult.candidates.size();
    plan.invalidCount = parseResult.invalidLines.size();
    plan.emptyLineCount = parseResult.emptyLineCount;
    plan.skippedHeaderCount = parseResult.skippedHeaderCount;

    qint64 remaining = std::max<qint64>(limit - currentEntryCount, 0);
    QSet<QString> seen;
    seen.reserve(parseResult.candidates.size());
    for (const DictionaryImportCandidate& candidate : parseResult.candidates) {
        if (seen.contains(candidate.normalizedTerm)) {
            ++plan.duplicateCount;
            continue;
        }
        seen.insert(candidate.normalizedTerm);
        if (existingNormalizedTerms.contains(candidate.normalizedTerm)) {
            ++plan.existingCount;
        } else if (remaining == 0) {
            ++plan.overLimitCount;
        } else {
            plan.termsToImport.append(candidate.term);
            --remaining;
        }
    }
    return plan;
}

} // namespace OrvoKeyboard::DictionaryImportPlanner
