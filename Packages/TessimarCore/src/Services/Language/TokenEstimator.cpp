#include <TessimarCore/Models/TextCharacters.h>
#include <TessimarCore/Services/Language/TokenEstimator.h>

#include <algorithm>
#include <cmath>

namespace TessimarCore {
namespace {

constexpr int maxSearchIterations = 10;

qsizetype ideographCount(QStringView text) {
    return std::count_if(text.begin(), text.end(),
                         [](QChar c) { return c.unicode() >= 0x4E00 && c.unicode() <= 0x9FFF; });
}

qsizetype wordCount(QStringView text) {
    qsizetype words = 0;
    bool inWord = false;
    for (const QChar c : text) {
        const bool space = c.isSpace();
        if (!space && !inWord)
            ++words;
        inWord = !space;
    }
    return words;
}

qsizetype estimate(qsizetype characterCount, QStringView text) {
    const auto count = static_cast<double>(characterCount);
    if (count == 0)
        return 0;
    if (static_cast<double>(ideographCount(text)) / count > 0.3)
        return static_cast<qsizetype>(std::ceil(count / 1.3));
    return static_cast<qsizetype>(
        std::ceil(std::max(static_cast<double>(wordCount(text)) * 1.3, count * 0.25)));
}

enum class End { head, tail };

// The longest start (or end) of the text within the budget that a bounded binary search finds. The
// search only looks near the first guess (the budget's share of the whole estimate), so a result can be
// shorter than the longest piece that would fit.
QStringView keepWithinBudget(const TextCharacters& characters, QStringView text, qsizetype budget, End end) {
    if (budget < 1)
        return {};
    const qsizetype total = estimate(characters.size(), text);
    if (total <= budget)
        return text;
    const qsizetype count = characters.size();
    const auto share =
        static_cast<qsizetype>(static_cast<double>(count) * (static_cast<double>(budget) / total));
    // Keeping the head searches the kept length; keeping the tail searches the kept part's start.
    const qsizetype guess = end == End::head ? share : count - share;
    qsizetype low = std::max<qsizetype>(static_cast<qsizetype>(std::floor(0.8 * guess)), 0);
    qsizetype high = std::min<qsizetype>(count, static_cast<qsizetype>(std::floor(1.2 * guess)));
    if (high < low)
        return {};
    const auto candidateAt = [&](qsizetype position) {
        return end == End::head ? characters.left(position) : characters.from(position);
    };
    qsizetype best = end == End::head ? 0 : count;
    for (int iteration = 0; iteration < maxSearchIterations && low <= high; ++iteration) {
        const qsizetype middle = (low + high) / 2;
        const QStringView candidate = candidateAt(middle);
        const bool fits = candidate.isEmpty() || TokenEstimator::estimateTokenCount(candidate) <= budget;
        if (fits)
            best = middle;
        // Try to keep more after a fit, less after a miss.
        if (fits == (end == End::head))
            low = middle + 1;
        else
            high = middle - 1;
    }
    return candidateAt(best);
}

} // namespace

qsizetype TokenEstimator::estimateTokenCount(QStringView text) {
    if (text.isEmpty())
        return 0;
    return estimate(TextCharacters::count(text), text);
}

QString TokenEstimator::truncate(const QString& text, qsizetype maxTokens, const QString& ellipsis) {
    if (text.isEmpty())
        return text;
    const TextCharacters all(text);
    const QStringView cut = all.size() > maxCharacters ? all.left(maxCharacters) : QStringView(text);
    const TextCharacters characters(cut);
    if (estimate(characters.size(), cut) <= maxTokens)
        return cut.toString();
    const qsizetype available = maxTokens - estimateTokenCount(ellipsis);
    if (available < 1)
        return ellipsis;
    const qsizetype headBudget = (available + 1) / 2;
    const qsizetype tailBudget = available / 2;
    return keepWithinBudget(characters, cut, headBudget, End::head).toString() + ellipsis +
           keepWithinBudget(characters, cut, tailBudget, End::tail).toString();
}

} // namespace TessimarCore
