#pragma once

#include <QString>
#include <QStringView>

#include <vector>

namespace TessimarCore {

// A text split into user-perceived characters (extended grapheme clusters): the unit every length and
// position of the dictation text rules counts in. It views the text it was built from, which must
// outlive it.
class TextCharacters {
public:
    explicit TextCharacters(QStringView text);

    static qsizetype count(QStringView text);

    qsizetype size() const { return static_cast<qsizetype>(m_starts.size()) - 1; }
    bool isEmpty() const { return size() == 0; }
    QStringView operator[](qsizetype index) const;
    // The first `count` characters.
    QStringView left(qsizetype count) const;
    // The characters from `index` to the end.
    QStringView from(qsizetype index) const;
    // The characters from `start` up to, not including, `end`.
    QStringView slice(qsizetype start, qsizetype end) const;

private:
    QStringView m_text;
    // The UTF-16 offset of each character's start, then the text's length.
    std::vector<qsizetype> m_starts;
};

} // namespace TessimarCore
