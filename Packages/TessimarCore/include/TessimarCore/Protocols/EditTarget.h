#pragma once

#include <QString>

#include <utility>

namespace TessimarCore {

// What an editing command applies to.
class EditTarget {
public:
    enum class Kind {
        lastWords,      // count()
        lastCharacters, // count()
        text,           // text()
        lastSpan,
        all,
        selection,
    };

    static EditTarget lastWords(int count) { return EditTarget(Kind::lastWords, count); }
    static EditTarget lastCharacters(int count) { return EditTarget(Kind::lastCharacters, count); }
    static EditTarget text(QString text) { return EditTarget(Kind::text, 0, std::move(text)); }
    static EditTarget lastSpan() { return EditTarget(Kind::lastSpan); }
    static EditTarget all() { return EditTarget(Kind::all); }
    static EditTarget selection() { return EditTarget(Kind::selection); }

    Kind kind() const { return m_kind; }
    int count() const { return m_count; }
    QString text() const { return m_text; }

    friend bool operator==(const EditTarget&, const EditTarget&) = default;

private:
    explicit EditTarget(Kind kind, int count = 0, QString text = {})
        : m_kind(kind)
        , m_count(count)
        , m_text(std::move(text)) {}

    Kind m_kind;
    int m_count;
    QString m_text;
};

} // namespace TessimarCore
