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

} // namespace OrvoKeyboardHelper
