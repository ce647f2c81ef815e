#include "CorrectionExtractor.h"

#include <Models/UserCharacters.h>
#include <algorithm>
#include <vector>

namespace OrvoKeyboardHelper {

std::variant<QString, CorrectionExtractor::SpanIsolationFailure>
CorrectionExtractor::isolateInsertedSpan(const QString& finalText, const QString& baseline, qsizetype from,
                                         qsizetype to) {
    const UserCharacters base(baseline);
    if (from < 0 || to > base.size() || to < from)
        return SpanIsolationFailure::anchorMissing;
    const UserCharacters prefix(base.text(0, from));
    const UserCharacters suffix(base.text(to, base.size()));
    const UserCharacters edited(finalText);
    if (prefix.size() > 0 && !edited.startsWith(prefix))
        return SpanIsolationFailure::prefixChanged;
    if (suffix.size() > 0 && !edited.endsWith(suffix))
        return SpanIsolationFailure::suffixChanged;
    const qsizetype start = prefix.size();
    const qsizetype end = edited.size() - suffix.size();
    if (end < start)
        return SpanIsolationFailure::invalidSpan;
    return edited.text(start, end);
}

qsizetype CorrectionExtractor::levenshtein(const QString& first, const QString& second) {
    if (first.isEmpty())
        return second.size();
    if (second.isEmpty())
        return first.size();
    const qsizetype n = second.size();
    std::vector<qsizetype> previous(n + 1);
    std::vector<qsizetype> current(n + 1);
    for (qsizetype j = 0; j <= n; ++j)
        previous[j] = j;
    for (qsizetype i = 1; i <= first.size(); ++i) {
        current[0] = i;
        for (qsizetype j = 1; j <= n; ++j) {
            const qsizetype substitution = previous[j - 1] + (first[i - 1] == second[j - 1] ? 0 : 1);
            current[j] = std::min({previous[j] + 1, current[j - 1] + 1, substitution});
        }
        std::swap(previous, current);
    }
    return previous[n];
}

std::optional<CorrectionExtractor::LargeModifyReason>
CorrectionExtractor::largeModifyFilter(const QString& span, const QString& refined) {
    const double r = double(refined.size());
    const double s = double(span.size());
    if (r <= 0 || 0.2 * r > s)
        return LargeModifyReason::spanTooShort;
    if (s > 2 * r)
        return LargeModifyReason::spanTooLong;
    if (double(levenshtein(span, refined)) > 0.5 * r)
        return LargeModifyReason::tooManyCharsChanged;
    return std::nullopt;
}

QString CorrectionExtractor::reasonText(SpanIsolationFailure failure) {
    switch (failure) {
    case SpanIsolationFailure::anchorMissing:
        return QStringLiteral("span_anchor_missing");
    case SpanIsolationFailure::prefixChanged:
        return QStringLiteral("span_prefix_changed");
    case SpanIsolationFailure::suffixChanged:
        return QStringLiteral("span_suffix_changed");
    case SpanIsolationFailure::invalidSpan:
        return QStringLiteral("span_invalid");
    }
    return QStringLiteral("span_invalid");
}

QString CorrectionExtractor::reasonText(LargeModifyReason reason) {
    switch (reason) {
    case LargeModifyReason::spanTooShort:
        return QStringLiteral("filter_span_too_short");
    case LargeModifyReason::spanTooLong:
        return QStringLiteral("filter_span_too_long");
    case LargeModifyReason::tooManyCharsChanged:
        return QStringLiteral("filter_too_many_chars_changed");
    }
    return QStringLiteral("filter_span_too_short");
}

} // namespace OrvoKeyboardHelper
