#include <TessimarCore/Models/TextCharacters.h>
#include <TessimarCore/Services/TokenEstimator.h>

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

qsizetype estimate(const TextCharacters& characters, QStringView text) {
    const auto count = static_cast<double>(characters.size());
    if (count == 0)
        return 0;
    if (static_cast<double>(ideographCount(text)) / count > 0.3)
        return static_cast<qsizetype>(std::ceil(count / 1.3));
    return static_cast<qsizetype>(
        std::ceil(std::max(static_cast<double>(wordCount(text)) * 1.3, count * 0.25)));
}

// The longest start of the text within the budget that the bounded search finds.
QStringView keepHead(const TextCharacters& characters, QStringView text, qsizetype budget) {
    if (budget < 1)
        return {};
    const qsizetype total = estimate(characters, text);
    if (total <= budget)
        return text;
    const qsizetype count = characters.size();
    const auto guess =
        static_cast<qsizetype>(static_cast<double>(count) * (static_cast<double>(budget) / total));
    qsizetype low = std::max<qsizetype>(static_cast<qsizetype>(std::floor(0.8 * guess)), 0);
    qsizetype high = std::min<qsizetype>(count, static_cast<qsizetype>(std::floor(1.2 * guess)));
    qsizetype best = 0;
    for (int iteration = 0; iteration < maxSearchIterations && low <= high; ++iteration) {
        const qsizetype middle = (low + high) / 2;
        const QStringView candidate = characters.left(middle);
        if (candidate.isEmpty() || TokenEstimator::estimateTokenCount(candidate) <= budget) {
            best = middle;
            low = middle + 1;
        } else {
            high = middle - 1;
        }
    }
    return characters.left(best);
}

// The longest end of the text within the budget that the bounded search finds.
QStringView keepTail(const TextCharacters& characters, QStringView text, qsizetype budget) {
    if (budget < 1)
        return {};
    const qsizetype total = estimate(characters, text);
    if (total <= budget)
        return text;
    const qsizetype count = characters.size();
    const auto kept =
        static_cast<qsizetype>(static_cast<double>(count) * (static_cast<double>(budget) / total));
    const qsizetype guess = count - kept;
    qsizetype low = std::max<qsizetype>(static_cast<qsizetype>(std::floor(0.8 * guess)), 0);
    qsizetype high = std::min<qsizetype>(count, static_cast<qsizetype>(std::floor(1.2 * guess)));
    if (high < low)
        return {};
    qsizetype best = count;
    for (int iteration = 0; iteration < maxSearchIterations && low <= high; ++iteration) {
        const qsizetype middle = (low + high) / 2;
        const QStringView candidate = characters.from(middle);
        if (candidate.isEmpty() || TokenEstimator::estimateTokenCount(candidate) <= budget) {
            best = middle;
            high = middle - 1;
        } else {
            low = middle + 1;
        }
    }
    return characters.from(best);
}

} // namespace

qsizetype TokenEstimator::estimateTokenCount(QStringView text) {
    if (text.isEmpty())
        return 0;
    return estimate(TextCharacters(text), text);
}

QString TokenEstimator::truncate(const QString& text, qsizetype maxTokens, const QString& ellipsis) {
    if (text.isEmpty())
        return text;
    const TextCharacters all(text);
    const QStringView cut = all.size() > maxCharacters ? all.left(maxCharacters) : QStringView(text);
    const TextCharacters characters(cut);
    if (estimate(characters, cut) <= maxTokens)
        return cut.toString();
    const qsizetype available = maxTokens - estimateTokenCount(ellipsis);
    if (available < 1)
        return ellipsis;
    const qsizetype headBudget = (available + 1) / 2;
    const qsizetype tailBudget = available / 2;
    return keepHead(characters, cut, headBudget).toString() + ellipsis +
           keepTail(characters, cut, tailBudget).toString();
}

} // namespace TessimarCore
