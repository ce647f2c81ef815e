#pragma once

#include <QString>
#include <QStringView>

namespace TessimarCore {

// Estimates how many language-model tokens a text costs, without a tokenizer, and cuts a text down to a
// token budget keeping its beginning and its end.
class TokenEstimator {
public:
    // Texts are cut to this many characters before anything else.
    static constexpr qsizetype maxCharacters = 30000;

    // Mostly Chinese text (over 30 % unified ideographs): characters / 1.3; otherwise the larger of
    // words x 1.3 and characters x 0.25; rounded up.
    static qsizetype estimateTokenCount(QStringView text);
    // The text when it fits the budget; otherwise its head, the ellipsis and its tail, sharing the
    // budget left beside the ellipsis (the ellipsis alone when none is left).
    static QString truncate(const QString& text, qsizetype maxTokens, const QString& ellipsis);
};

} // namespace TessimarCore
