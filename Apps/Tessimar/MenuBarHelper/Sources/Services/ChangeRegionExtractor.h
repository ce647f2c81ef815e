#pragma once

#include <QString>

#include <utility>
#include <vector>

namespace OrvoKeyboardHelper {

// Trims an inserted text and the user's version of it to the regions where they differ, with some
// context on each side, so that only the relevant part of a long dictation is queued. Counts user-perceived
// characters compared under canonical equivalence. Pure.
class ChangeRegionExtractor {
public:
    ChangeRegionExtractor() = delete;

    // The comparison table holds one cell per pair of characters; a longer pair is returned whole (and the
    // queue's length filter then refuses it).
    static constexpr qsizetype maximumRefinedCharacters = 2000;
    static constexpr qsizetype maximumSpanCharacters = 4000;
    static constexpr qsizetype maximumTrimmedRefined = 512;
    static constexpr qsizetype maximumTrimmedSpan = 256;

    // Character indices of equal characters, one in each text.
    struct Match {
        qsizetype refined;
        qsizetype span;
        friend bool operator==(const Match&, const Match&) = default;
    };
    // A half-open range of character indices.
    struct Range {
        qsizetype from;
        qsizetype to;
        friend bool operator==(const Range&, const Range&) = default;
    };
    struct Region {
        Range refined;
        Range span;
        friend bool operator==(const Region&, const Region&) = default;
    };

    // (refined, span): each side trimmed with "..." where text was cut, or whole when its trimmed form is
    // empty or too long.
    static std::pair<QString, QString> trimToChangeRegion(const QString& refined, const QString& finalSpan,
                                                          qsizetype contextChars);

    // The steps of the trimming. Matches ascend in both texts; on equal choices the walk back steps in the
    // inserted text.
    static std::vector<Match> longestCommonSubsequence(const QString& refined, const QString& span);
    static std::vector<Region> computeEditRegions(qsizetype refinedCount, qsizetype spanCount,
                                                  const std::vector<Match>& lcs);
    // The ranges widened by the context, merged where they touch, cut text marked with "...".
    static QString renderTrimmed(const QString& text, std::vector<Range> ranges, qsizetype contextChars);
};

} // namespace OrvoKeyboardHelper
