#include <Shared/Models/AppType.h>

#include <Services/TextInsertionRoutePolicy.h>
#include <algorithm>

namespace OrvoKeyboardHelper::TextInsertionRoutePolicy {

namespace {

bool isTextInsertionLineBreak(QChar character) {
    const char16_t unit = character.unicode();
    return (unit >= 0x0a && unit <= 0x0d) || unit == 0x85 || unit == 0x2028 || unit == 0x2029;
}

// A control character that acts in a terminal: C0, DEL and C1, the tab and the line breaks aside.
bool isTerminalControl(QChar character) {
    const char16_t unit = character.unicode();
    return (unit < 0x20 || (unit >= 0x7f && unit <= 0x9f)) && unit != u'\t' &&
           !isTextInsertionLineBreak(character);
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

bool changesForTerminal(const QString& text) {
    return std::any_of(text.cbegin(), text.cend(), [](QChar character) {
        return isTextInsertionLineBreak(character) || isTerminalControl(character);
    });
}

QString textForTerminal(const QString& dictated) {
    QString text = dictated;
    text.removeIf(isTerminalControl);
    const auto blankOrBreak = [](QChar character) {
        return character.isSpace() || isTextInsertionLineBreak(character);
    };
    // The line breaks it begins and ends with go, with the blanks among them; blanks beside the text stay.
    qsizetype end = text.size();
    qsizetype cut = end;
    while (end > 0 && blankOrBreak(text.at(end - 1))) {
        --end;
        if (isTextInsertionLineBreak(text.at(end)))
            cut = end;
    }
    if (end == 0)
        return QString();
    qsizetype start = 0;
    qsizetype begin = 0;
    while (blankOrBreak(text.at(start))) {
        if (isTextInsertionLineBreak(text.at(start)))
            begin = start + 1;
        ++start;
    }
    // Each run of line breaks inside, with the blanks among them, becomes one blank.
    QString line;
    line.reserve(cut - begin);
    for (qsizetype index = begin; index < cut; ++index) {
        if (!isTextInsertionLineBreak(text.at(index))) {
            line.append(text.at(index));
            continue;
        }
        qsizetype last = index;
        for (qsizetype next = index + 1; next < cut && blankOrBreak(text.at(next)); ++next) {
            if (isTextInsertionLineBreak(text.at(next)))
                last = next;
        }
        line.append(QLatin1Char(' '));
        index = last;
    }
    return line;
}

} // namespace OrvoKeyboardHelper::TextInsertionRoutePolicy
