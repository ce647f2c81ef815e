#include <Shared/Models/AppType.h>

#include <Services/TextInsertionRoutePolicy.h>
#include <algorithm>

namespace OrvoKeyboardHelper::TextInsertionRoutePolicy {

namespace {

bool isTextInsertionLineBreak(QChar character) {
    const char16_t unit = character.unicode();
    return (unit >= 0x0a && unit <= 0x0d) || unit == 0x85 || unit == 0x2028 || unit == 0x2029;
}

} // namespace

TextInsertionRoute route(const QString& text, const std::optional<QString>& bundleIdentifier) {
    return isTerminal(bundleIdentifier) && containsLineBreak(text) ? TextInsertionRoute::pasteOnly
                                                                   : TextInsertionRoute::accessibilityFirst;
}

bool isTerminal(const std::optional<QString>& bundleIdentifier) {
    return bundleIdentifier &&
           OrvoKeyboard::AppTypes::detect(bundleIdentifier->toLower()) == OrvoKeyboard::AppType::terminal;
}

bool containsLineBreak(const QString& text) {
    return std::any_of(text.cbegin(), text.cend(), isTextInsertionLineBreak);
}

QString textForTerminal(const QString& text) {
    qsizetype end = text.size();
    qsizetype cut = end;
    while (end > 0 && (text.at(end - 1).isSpace() || isTextInsertionLineBreak(text.at(end - 1)))) {
        --end;
        if (isTextInsertionLineBreak(text.at(end)))
            cut = end;
    }
    return text.left(cut);
}

} // namespace OrvoKeyboardHelper::TextInsertionRoutePolicy
