#pragma once

#include <CommonKit/LogCategory.h>

namespace TessimarCore {

inline const CommonKit::LogCategory& stateMachineLog() {
    static const CommonKit::LogCategory category{QStringLiteral("StateMachine")};
    return category;
}

} // namespace TessimarCore
