#include <CommonKit/LogRedaction.h>

#include <QRegularExpressionMatch>

namespace CommonKit {
namespace {

// The template with its group references ("\1" to "\9") filled from the match.
QString expandedReplacement(const QString& replacement, const QRegularExpressionMatch& match) {
    QString expanded;
    expanded.reserve(replacement.size());
    for (qsizetype i = 0; i < replacement.size(); ++i) {
        const QChar character = replacement.at(i);
        if (character == QLatin1Char('\\') && i + 1 < replacement.size() && replacement.at(i + 1).isDigit() &&
            replacement.at(i + 1) != QLatin1Char('0')) {
            expanded += match.captured(replacement.at(++i).digitValue());
            continue;
        }
        expanded += character;
    }
    return expanded;
}

// The text of the template where a match would stand, with no group filled: what the step would leave.
QString unmatchedReplacement(const QString& replacement) {
    return expandedReplacement(replacement, QRegularExpressionMatch());
}

} // namespace

void LogRedaction::apply(QString& text) const {
    if (!pattern.isValid())
        return;
    // The engine checks the whole line's encoding at each call unless told not to, which would make a line
    // of many matches cost the square of its length: it is checked once here. A line that is not valid
    // UTF-16 is left to the engine's check, which refuses it with a match error.
    const QRegularExpression::MatchOptions options =
        QStringView(text).isValidUtf16() ? QRegularExpression::DontCheckSubjectStringMatchOption
                                         : QRegularExpression::NoMatchOption;
    QString result;
    qsizetype copiedUpTo = 0;
    bool replaced = false;
    for (qsizetype from = 0; from <= text.size();) {
        const QRegularExpressionMatch match =
            pattern.match(text, from, QRegularExpression::NormalMatch, options);
        if (!match.isValid()) {
            text = unmatchedReplacement(replacement);
            return;
        }
        if (!match.hasMatch())
            break;
        result += QStringView(text).mid(copiedUpTo, match.capturedStart() - copiedUpTo);
        result += expandedReplacement(replacement, match);
        copiedUpTo = match.capturedEnd();
        replaced = true;
        // An empty match moves on by one character, so that the search ends.
        if (match.capturedLength() > 0)
            from = copiedUpTo;
        else if (copiedUpTo < text.size())
            from = copiedUpTo + (text.at(copiedUpTo).isHighSurrogate() ? 2 : 1);
        else
            break;
    }
    if (!replaced)
        return;
    result += QStringView(text).mid(copiedUpTo);
    text = std::move(result);
}

} // namespace CommonKit
