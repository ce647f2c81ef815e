// The term import: any pasted text or import file, as text and as CSV, and the plan made of it.
#include "FuzzInput.h"

#include <CommonKit/Graphemes.h>
#include <Shared/Dictionary/DictionaryImportParser.h>
#include <Shared/Dictionary/DictionaryImportPlanner.h>
#include <Shared/Dictionary/DictionaryText.h>

namespace {

using namespace OrvoKeyboard;

void checkParse(const QString& input, DictionaryImportSourceKind kind) {
    const DictionaryImportParseResult result = DictionaryImportParser::parseCore(input, kind);
    qint64 lines = result.candidates.size() + result.invalidLines.size() + result.emptyLineCount +
                   result.skippedHeaderCount;
    FuzzInput::check(lines >= 1, "every input has a line");
    FuzzInput::check(result.skippedHeaderCount <= (kind == DictionaryImportSourceKind::csv ? 1 : 0),
                     "at most one header, and only in CSV");
    qint64 previous = 0;
    for (const auto& candidate : result.candidates) {
        FuzzInput::check(candidate.lineNumber > previous, "candidates in line order");
        previous = candidate.lineNumber;
        FuzzInput::check(!candidate.term.isEmpty(), "no empty candidate");
        FuzzInput::check(candidate.term == dictionaryDisplayForm(candidate.term), "display form is stable");
        FuzzInput::check(candidate.normalizedTerm == dictionaryNormalized(candidate.term), "normalised form");
        FuzzInput::check(CommonKit::graphemeCount(candidate.term) <=
                             DictionaryImportParser::maximumTermLength,
                         "length limit");
        FuzzInput::check(!candidate.term.contains(QLatin1Char('\t')) &&
                             !candidate.term.contains(QLatin1Char('\n')),
                         "no tab or line break in a term");
    }
    const DictionaryImportPlan plan = DictionaryImportPlanner::plan(result, {}, 4990, 5000);
    FuzzInput::check(plan.candidateCount == plan.termsToImport.size() + plan.duplicateCount +
                                                plan.existingCount + plan.overLimitCount,
                     "plan counts add up");
    FuzzInput::check(plan.termsToImport.size() <= 10, "plan keeps the limit");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QString input = QString::fromUtf8(FuzzInput::bytes(data, size));
    checkParse(input, DictionaryImportSourceKind::text);
    checkParse(input, DictionaryImportSourceKind::csv);
    return 0;
}
