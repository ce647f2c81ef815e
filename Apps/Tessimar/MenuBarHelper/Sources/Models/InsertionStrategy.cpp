#include <Models/InsertionStrategy.h>

namespace OrvoKeyboardHelper {

QString insertionStrategyRawValue(InsertionStrategy strategy) {
    switch (strategy) {
    case InsertionStrategy::fullTextContains:
        return QStringLiteral("fullTextContains");
    case InsertionStrategy::cursorAnchored:
        return QStringLiteral("cursorAnchored");
    case InsertionStrategy::skip:
        return QStringLiteral("skip");
    case InsertionStrategy::unknown:
        return QStringLiteral("unknown");
    }
    return QStringLiteral("unknown");
}

std::optional<InsertionStrategy> insertionStrategyFromRawValue(const QString& raw) {
    for (const InsertionStrategy strategy :
         {InsertionStrategy::fullTextContains, InsertionStrategy::cursorAnchored, InsertionStrategy::skip,
          InsertionStrategy::unknown}) {
        if (insertionStrategyRawValue(strategy) == raw)
            return strategy;
    }
    return std::nullopt;
}

} // namespace OrvoKeyboardHelper
