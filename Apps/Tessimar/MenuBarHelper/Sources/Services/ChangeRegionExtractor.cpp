#include "ChangeRegionExtractor.h"

#include <Models/UserCharacters.h>
#include <algorithm>
#include <vector>

namespace OrvoKeyboardHelper {

namespace {

using Match = ChangeRegionExtractor::Match;
using Range = ChangeRegionExtractor::Range;
using Region = ChangeRegionExtractor::Region;

std::vector<Match> matchesOf(const UserCharacters& a, const UserCharacters& b) {
    const qsizetype n = a.size();
    const qsizetype m = b.size();
    if (n == 0 || m == 0)
        return {};
    std::vector<qint32> table(std::size_t((n + 1) * (m + 1)), 0);
    const auto cell = [&](qsizetype i, qsizetype j) -> qint32& {
        return table[std::size_t(i * (m + 1) + j)];
    };
    for (qsizetype i = 1; i <= n; ++i) {
        for (qsizetype j = 1; j <= m; ++j)
            cell(i, j) =
                a.sameAt(i - 1, b, j - 1) ? cell(i - 1, j - 1) + 1 : std::max(cell(i - 1, j), cell(i, j - 1));
    }
    std::vector<Match> matches;
    for (qsizetype i = n, j = m; i > 0 && j > 0;) {
        if (a.sameAt(i - 1, b, j - 1)) {
            matches.push_back({i - 1, j - 1});
            --i;
            --j;
        } else if (cell(i - 1, j) >= cell(i, j - 1)) {
            --i;
        } else {
            --j;
        }
    }
    std::reverse(matches.begin(), matches.end());
    return matches;
}

QString render(const UserCharacters& characters, std::vector<Range> ranges, qsizetype contextChars) {
    if (ranges.empty())
        return {};
    const qsizetype count = characters.size();
    for (Range& range : ranges)
        range = {std::max<qsizetype>(range.from - contextChars, 0), std::min(range.to + contextChars, count)};
    std::stable_sort(ranges.begin(), ranges.end(),
                     [](const Range& a, const Range& b) { return a.from < b.from; });
    std::vector<Range> merged{ranges.front()};
    for (std::size_t i = 1; i < ranges.size(); ++i) {
        if (merged.back().to >= ranges[i].from)
            merged.back().to = std::max(merged.back().to, ranges[i].to);
        else
            merged.push_back(ranges[i]);
    }
    const QString marker = QStringLiteral("...");
    QString rendered = merged.front().from > 0 ? marker : QString();
    for (std::size_t i = 0; i < merged.size(); ++i) {
        if (i > 0)
            rendered += marker;
        rendered += characters.text(merged[i].from, merged[i].to);
    }
    if (merged.back().to < count)
        rendered += marker;
    return rendered;
}

} // namespace

std::vector<Match> ChangeRegionExtractor::longestCommonSubsequence(const QString& refined,
                                                                   const QString& span) {
    return matchesOf(UserCharacters(refined), UserCharacters(span));
}

std::vector<Region> ChangeRegionExtractor::computeEditRegions(qsizetype refinedCount, qsizetype spanCount,
                                                              const std::vector<Match>& lcs) {
    std::vector<Region> regions;
    Match previous{-1, -1};
    for (const Match& match : lcs) {
        if (match.refined - previous.refined - 1 > 0 || match.span - previous.span - 1 > 0)
            regions.push_back({{previous.refined + 1, match.refined}, {previous.span + 1, match.span}});
        previous = match;
    }
    if (previous.refined + 1 < refinedCount || previous.span + 1 < spanCount)
        regions.push_back({{previous.refined + 1, refinedCount}, {previous.span + 1, spanCount}});
    return regions;
}

QString ChangeRegionExtractor::renderTrimmed(const QString& text, std::vector<Range> ranges,
                                             qsizetype contextChars) {
    return render(UserCharacters(text), std::move(ranges), contextChars);
}

std::pair<QString, QString> ChangeRegionExtractor::trimToChangeRegion(const QString& refined,
                                                                      const QString& finalSpan,
                                                                      qsizetype contextChars) {
    if (refined == finalSpan)
        return {refined, finalSpan};
    const UserCharacters a(refined);
    const UserCharacters b(finalSpan);
    if (a.size() > maximumRefinedCharacters || b.size() > maximumSpanCharacters)
        return {refined, finalSpan};
    const std::vector<Region> regions = computeEditRegions(a.size(), b.size(), matchesOf(a, b));
    if (regions.empty())
        return {refined, finalSpan};
    std::vector<Range> refinedRanges;
    std::vector<Range> finalRanges;
    for (const Region& region : regions) {
        refinedRanges.push_back(region.refined);
        finalRanges.push_back(region.span);
    }
    const QString trimmedRefined = render(a, refinedRanges, contextChars);
    const QString trimmedSpan = render(b, finalRanges, contextChars);
    const auto fits = [](const QString& text, qsizetype limit) {
        return !text.isEmpty() && UserCharacters(text).size() <= limit;
    };
    return {fits(trimmedRefined, maximumTrimmedRefined) ? trimmedRefined : refined,
            fits(trimmedSpan, maximumTrimmedSpan) ? trimmedSpan : finalSpan};
}

} // namespace OrvoKeyboardHelper
