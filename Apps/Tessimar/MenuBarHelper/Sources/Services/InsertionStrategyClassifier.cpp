#include "InsertionStrategyClassifier.h"

namespace OrvoKeyboardHelper {

InsertionStrategyClassifier::Decision InsertionStrategyClassifier::decide(const Input& input) {
    Q_UNUSED(input);
    return {InsertionStrategy::unknown, CapabilityConfidence::none, QStringLiteral("not_classified")};
}

} // namespace OrvoKeyboardHelper
