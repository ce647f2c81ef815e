#pragma once

#include <QString>
#include <QStringList>

namespace OrvoKeyboardHelper {

// A text as its user-perceived characters (extended grapheme clusters), each also in its canonical
// composed form, so that two characters compare equal when they are canonically equivalent.
class UserCharacters {
public:
    explicit UserCharacters(const QString& text);

    qsizetype size() const { return m_characters.size(); }
    const QString& at(qsizetype index) const { return m_characters.at(index); }
    bool sameAt(qsizetype index, const UserCharacters& other, qsizetype otherIndex) const {
        return m_canonical.at(index) == other.m_canonical.at(otherIndex);
    }
    // The characters [from, to) joined.
    QString text(qsizetype from, qsizetype to) const;
    // Whether this text begins (ends) with all of `other`'s characters.
    bool startsWith(const UserCharacters& other) const;
    bool endsWith(const UserCharacters& other) const;

private:
    QStringList m_characters;
    QStringList m_canonical;
};

} // namespace OrvoKeyboardHelper
