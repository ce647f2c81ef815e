#pragma once

#include <CommonKit/LogCategory.h>

namespace TessimarCore {

// Every line of the streaming client goes to this category.
inline const CommonKit::LogCategory& streamingLogCategory() {
    static const CommonKit::LogCategory category{QStringLiteral("StreamingASR")};
    return category;
}

} // namespace TessimarCore
