#include "IniDocument.h"

#include "IniCodec.h"

#include <algorithm>

namespace CommonSettings {
namespace {

bool isSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

struct Line {
    qsizetype start = 0;
    qsizetype length = 0;
    qsizetype equals = -1; // the first "=" outside quotes
};

// The next line from `position` as QSettings finds it: leading spaces and ";" comment lines are skipped; a
// line end inside quotes or after "\" belongs to the line; an unquoted ";" ends it.
bool nextLine(QByteArrayView data, qsizetype& position, Line& line) {
    const qsizetype size = data.size();
    qsizetype start = position;
    while (start < size && isSpace(data[start]))
        ++start;
    qsizetype i = start;
    bool inQuotes = false;
    line.equals = -1;
    while (i < size) {
        const char c = data[i++];
        if (c == '=') {
            if (!inQuotes && line.equals < 0)
                line.equals = i - 1;
        } else if (c == '\n' || c == '\r') {
            if (!inQuotes) {
                --i;
                break;
            }
        } else if (c == '\\') {
            if (i < size) {
                const char escaped = data[i++];
                if (i < size &&
                    ((escaped == '\n' && data[i] == '\r') || (escaped == '\r' && data[i] == '\n')))
                    ++i;
            }
        } else if (c == '"') {
            inQuotes = !inQuotes;
        } else if (c == ';') {
            if (i == start + 1) {
                while (i < size && data[i] != '\n' && data[i] != '\r')
                    ++i;
                while (i < size && isSpace(data[i]))
                    ++i;
                start = i;
            } else if (!inQuotes) {
                --i;
                break;
            }
        }
    }
    position = i;
    line.start = start;
    line.length = i - start;
    return line.length > 0;
}

// A value as read ends where its line ended: at a line end, a ";" comment or the end of the file. Written on
// a line of its own, a value that ended inside quotes, after a lone backslash or after an escaped carriage
// return would run on into the next line. Closing the quotes, letting the backslash escape a letter that
// reads as nothing, and completing the carriage return to the CR LF pair it reads the same as, keep it to its
// line.
QByteArray standingAlone(QByteArray value) {
    bool inQuotes = false;
    bool loneEscape = false;
    bool escapedReturn = false;
    for (qsizetype i = 0; i < value.size(); ++i) {
        if (value[i] == '\\') {
            loneEscape = ++i == value.size();
            escapedReturn = !loneEscape && value[i] == '\r' && i + 1 == value.size();
        } else if (value[i] == '"') {
            inQuotes = !inQuotes;
        }
    }
    if (loneEscape)
        value += 'z';
    if (escapedReturn)
        value += '\n';
    if (inQuotes)
        value += '"';
    return value;
}

// The section a key is written in: the part before its first "/". A key that starts with "/" stays whole in
// [General], where it reads back as itself.
qsizetype sectionEnd(const QString& key) {
    const qsizetype slash = key.indexOf(u'/');
    return slash > 0 ? slash : -1;
}

QStringView sectionOf(const QString& key) {
    const qsizetype end = sectionEnd(key);
    return end < 0 ? QStringView() : QStringView(key).first(end);
}

QStringView subKeyOf(const QString& key) {
    return QStringView(key).sliced(sectionEnd(key) + 1);
}

// What a reader puts before the keys of the section that holds `key` once written: "" in [General].
QString prefixWhenWritten(const QString& key) {
    const qsizetype end = sectionEnd(key);
    return end < 0 ? QString() : key.first(end + 1);
}

QByteArray sectionHeader(QStringView section) {
    if (section.isEmpty())
        return QByteArrayLiteral("[General]");
    const QByteArray name = IniCodec::escapedKey(section);
    // "[General]" means no section, so a section of that name is marked.
    if (name.compare("general", Qt::CaseInsensitive) == 0)
        return "[%" + name + ']';
    return '[' + name + ']';
}

} // namespace

bool IniDocument::FileOrder::operator()(const QString& a, const QString& b) const {
    if (const int order = sectionOf(a).compare(sectionOf(b)); order != 0)
        return order < 0;
    if (const int order = subKeyOf(a).compare(subKeyOf(b)); order != 0)
        return order < 0;
    return a < b;
}

IniDocument::Parsed IniDocument::parse(QByteArrayView data) {
    Parsed parsed;
    // Section headers are found past a UTF-8 byte order mark, but the keys before the first header are read
    // with it in front (Qt 6.4 does; on its own line the mark is a line without "=").
    const bool byteOrderMark = data.startsWith("\xef\xbb\xbf");
    const QByteArrayView text = byteOrderMark ? data.sliced(3) : data;
    QString prefix; // what the current section puts before its keys
    qsizetype sectionStart = 0;
    const auto readSection = [&](qsizetype end) {
        if (byteOrderMark && sectionStart == 0)
            readEntries(parsed, data.first(end + 3), prefix);
        else
            readEntries(parsed, text.sliced(sectionStart, end - sectionStart), prefix);
    };

    qsizetype position = 0;
    Line line;
    while (nextLine(text, position, line)) {
        const QByteArrayView header = text.sliced(line.start, line.length);
        if (!header.startsWith('['))
            continue;
        readSection(line.start);
        qsizetype close = header.indexOf(']');
        if (close < 0) {
            parsed.wellFormed = false;
            close = header.size();
        }
        const QByteArrayView name = header.sliced(1, close - 1).trimmed();
        if (name.compare("general", Qt::CaseInsensitive) == 0)
            prefix.clear();
        else if (name.compare("%general", Qt::CaseInsensitive) == 0)
            prefix = QString::fromLatin1(name.sliced(1)) + u'/';
        else
            prefix = IniCodec::unescapedKey(name) + u'/';
        sectionStart = position;
    }
    readSection(text.size());
    return parsed;
}

void IniDocument::readEntries(Parsed& parsed, QByteArrayView section, const QString& prefix) {
    qsizetype position = 0;
    Line line;
    while (nextLine(section, position, line)) {
        if (line.equals < 0) {
            parsed.wellFormed = false;
            continue;
        }
        const QByteArrayView text = section.sliced(line.start, line.length);
        const qsizetype equals = line.equals - line.start;
        const QByteArrayView rawKey = text.first(equals).trimmed();
        const QByteArray rawValue = standingAlone(text.sliced(equals + 1).toByteArray());
        Entry entry{prefix, rawKey.toByteArray(), rawValue, IniCodec::unescapedValue(rawValue)};
        parsed.document.m_entries.insert_or_assign(prefix + IniCodec::unescapedKey(rawKey), std::move(entry));
    }
}

std::optional<QVariant> IniDocument::value(const QString& key) const {
    const auto found = m_entries.find(key);
    if (found == m_entries.end())
        return std::nullopt;
    return found->second.value;
}

QStringList IniDocument::keys() const {
    QStringList keys;
    keys.reserve(qsizetype(m_entries.size()));
    for (const auto& entry : m_entries)
        keys.append(entry.first);
    std::sort(keys.begin(), keys.end());
    return keys;
}

void IniDocument::setValue(const QString& key, const QVariant& value) {
    Entry entry;
    entry.prefix = prefixWhenWritten(key);
    entry.rawKey = IniCodec::escapedKey(subKeyOf(key));
    entry.rawValue = IniCodec::escapedValue(value);
    // Read back from its text, so that this copy holds what every reader of the file gets.
    entry.value = IniCodec::unescapedValue(entry.rawValue);
    m_entries.insert_or_assign(key, std::move(entry));
}

void IniDocument::remove(const QString& key) {
    m_entries.erase(key);
}

QByteArray IniDocument::serialized() const {
    QByteArray out;
    std::optional<QStringView> section;
    for (const auto& [key, entry] : m_entries) {
        const QStringView name = sectionOf(key);
        if (!section || *section != name) {
            if (section)
                out += '\n';
            out += sectionHeader(name);
            out += '\n';
            section = name;
        }
        // An entry read from another section (or with a different prefix) gets its key written afresh.
        const QByteArray rawKey =
            entry.prefix == prefixWhenWritten(key) ? entry.rawKey : IniCodec::escapedKey(subKeyOf(key));
        out += rawKey;
        // A key ending in "\" would escape the "="; a reader trims the space between them.
        out += rawKey.endsWith('\\') ? " =" : "=";
        out += entry.rawValue;
        out += '\n';
    }
    return out;
}

} // namespace CommonSettings
