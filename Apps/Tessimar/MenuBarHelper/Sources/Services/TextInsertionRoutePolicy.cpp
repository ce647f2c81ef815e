#include <Shared/Models/AppType.h>

#include <Services/TextInsertionRoutePolicy.h>

namespace OrvoKeyboardHelper::TextInsertionRoutePolicy {

TextInsertionRoute route(const QString& text, const std::optional<QString>& bundleIdentifier) {
    if (!bundleIdentifier ||
        OrvoKeyboard::AppTypes::detect(bundleIdentifier->toLower()) != OrvoKeyboard::AppType::terminal)
        return TextInsertionRoute::accessibilityFirst;
    for (const char32_t codePoint : text.toUcs4()) {
        if ((codePoint >= 0x0a && codePoint <= 0x0d) || codePoint == 0x85 || codePoint == 0x2028 ||
            codePoint == 0x2029)
            return TextInsertionRoute::pasteOnly;
    }
    return TextInsertionRoute::accessibilityFirst;
}

} // namespace OrvoKeyboardHelper::TextInsertionRoutePolicy
