#pragma once

#include <QString>

#include <optional>
#include <variant>

namespace OrvoKeyboardHelper {

// Cuts the user's version of an inserted text out of a field's final content and refuses versions that
// differ too much from the inserted text to be a correction of it. Pure.
class CorrectionExtractor {
public:
    CorrectionExtractor() = delete;

    enum class SpanIsolationFailure { anchorMissing, prefixChanged, suffixChanged, invalidSpan };
    enum class LargeModifyReason { spanTooShort, spanTooLong, tooManyCharsChanged };

    // The final text between the baseline's unchanged text before and after [from, to) (user-perceived
    // characters of the baseline, compared under canonical equivalence).
    static std::variant<QString, SpanIsolationFailure>
    isolateInsertedSpan(const QString& finalText, const QString& baseline, qsizetype from, qsizetype to);
    // Over UTF-16 code units.
    static qsizetype levenshtein(const QString& first, const QString& second);
    static std::optional<LargeModifyReason> largeModifyFilter(const QString& span, const QString& refined);

    // The reason texts stored on records and sent with analytics.
    static QString reasonText(SpanIsolationFailure failure);
    static QString reasonText(LargeModifyReason reason);
};

} // namespace OrvoKeyboardHelper
