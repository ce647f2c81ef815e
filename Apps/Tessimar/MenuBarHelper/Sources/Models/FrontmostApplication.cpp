#include <Models/FrontmostApplication.h>
#include <Services/FrontApplication.h>

namespace OrvoKeyboardHelper {

FrontmostApplication::Provider FrontmostApplication::fromFrontApplication() {
    return []() -> std::optional<FrontmostApplication> {
        FrontApplication& front = FrontApplication::shared();
        if (front.windowID() == 0)
            return std::nullopt;
        return FrontmostApplication{front.processIdentifier(), front.bundleIdentifier(),
                                    front.localizedName()};
    };
}

} // namespace OrvoKeyboardHelper
