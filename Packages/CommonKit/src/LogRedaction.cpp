#include <CommonKit/LogRedaction.h>

namespace CommonKit {

void LogRedaction::apply(QString& text) const {
    if (pattern.isValid())
        text.replace(pattern, replacement);
}

} // namespace CommonKit
