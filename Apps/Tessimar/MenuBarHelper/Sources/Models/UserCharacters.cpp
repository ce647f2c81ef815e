#include <QTextBoundaryFinder>

#include <Models/UserCharacters.h>

namespace OrvoKeyboardHelper {

UserCharacters::UserCharacters(const QString& text) {
    if (text.isEmpty())
        return;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype start = 0;
    for (qsizetype end = finder.toNextBoundary(); end > 0; end = finder.toNextBoundary()) {
        const QString character = text.mid(start, end - start);
        m_characters.append(character);
        m_canonical.append(character.normalized(QString::NormalizationForm_C));
        start = end;
    }
}

QString UserCharacters::text(qsizetype from, qsizetype to) const {
    QString joined;
    for (qsizetype i = from; i < to; ++i)
        joined += m_characters.at(i);
    return joined;
}

bool UserCharacters::startsWith(const UserCharacters& other) const {
    if (other.size() > size())
        return false;
    for (qsizetype i = 0; i < other.size(); ++i) {
        if (!sameAt(i, other, i))
            return false;
    }
    return true;
}

bool UserCharacters::endsWith(const UserCharacters& other) const {
    if (other.size() > size())
        return false;
    const qsizetype offset = size() - other.size();
    for (qsizetype i = 0; i < other.size(); ++i) {
        if (!sameAt(offset + i, other, i))
            return false;
    }
    return true;
}

} // namespace OrvoKeyboardHelper
