#include "IniCodec.h"

#include <QDataStream>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QStringDecoder>
#include <QStringEncoder>
#include <QStringList>

#include <optional>

namespace CommonSettings {
namespace {

int hexValue(char16_t c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

int octalValue(char16_t c) {
    return c >= '0' && c <= '7' ? c - '0' : -1;
}

char upperHexDigit(uint value) {
    return "0123456789ABCDEF"[value & 0xF];
}

// The character a reader gives for "\<letter>", or nothing when the letter is no one-letter escape.
std::optional<char> namedEscape(char letter) {
    switch (letter) {
    case 'a':
        return '\a';
    case 'b':
        return '\b';
    case 'f':
        return '\f';
    case 'n':
        return '\n';
    case 'r':
        return '\r';
    case 't':
        return '\t';
    case 'v':
        return '\v';
    case '"':
    case '?':
    case '\'':
    case '\\':
        return letter;
    default:
        return std::nullopt;
    }
}

// One value written as QSettings writes it. Text (`utf8`) keeps characters from 0x7F on as UTF-8; the
// Latin-1 text of a byte array escapes them. A numeric escape swallows the hex digits after it, so those are
// escaped too.
QByteArray escapedText(QStringView text, bool utf8) {
    QByteArray out;
    out.reserve(text.size() + 16);
    QStringEncoder toUtf8(QStringEncoder::Utf8);
    bool needsQuotes = false;
    bool afterNumericEscape = false;
    bool encoderHoldsSurrogate = false;
    const auto numericEscape = [&](char16_t c) {
        out += "\\x";
        out += QByteArray::number(c, 16);
        afterNumericEscape = true;
    };
    for (const QChar character : text) {
        const char16_t c = character.unicode();
        if (c == ';' || c == ',' || c == '=')
            needsQuotes = true;
        if (afterNumericEscape && hexValue(c) >= 0) {
            numericEscape(c);
            continue;
        }
        afterNumericEscape = false;
        switch (c) {
        case '\0':
            out += "\\0";
            afterNumericEscape = true;
            break;
        case '\a':
            out += "\\a";
            break;
        case '\b':
            out += "\\b";
            break;
        case '\f':
            out += "\\f";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        case '\v':
            out += "\\v";
            break;
        case '"':
        case '\\':
            out += '\\';
            out += char(c);
            break;
        default:
            if (c <= 0x1F || (c >= 0x7F && !utf8)) {
                numericEscape(c);
            } else if (utf8 && (c >= 0x80 || encoderHoldsSurrogate)) {
                // Fed one character at a time, the encoder holds a surrogate until the next character tells
                // whether it pairs; only then may plain characters go round it.
                out += QByteArray(toUtf8(QStringView(&character, 1)));
                encoderHoldsSurrogate = character.isSurrogate();
            } else {
                out += char(c);
            }
        }
    }
    if (needsQuotes || (!out.isEmpty() && (out.front() == ' ' || out.back() == ' '))) {
        out.prepend('"');
        out.append('"');
    }
    return out;
}

// The text (or the items of a list) of a value after "=", with escapes and quotes resolved. Unquoted
// trailing spaces are dropped; a "," outside quotes makes a list.
struct ValueText {
    QString text;
    QStringList items;
    bool isList = false;
};

ValueText readValueText(QByteArrayView in) {
    ValueText result;
    QStringDecoder fromUtf8(QStringDecoder::Utf8);
    const qsizetype size = in.size();
    qsizetype i = 0;
    bool inQuotes = false;
    bool quoted = false;
    // Spaces typed after this position are trailing spaces the format drops; escapes and quotes move it.
    qsizetype chopLimit = 0;
    bool chopAtEnd = true;
    const auto skipSpaces = [&] {
        while (i < size && (in[i] == ' ' || in[i] == '\t'))
            ++i;
        chopLimit = result.text.size();
    };
    const auto chopTrailingSpaces = [&] {
        if (quoted)
            return;
        while (result.text.size() > chopLimit && (result.text.back() == u' ' || result.text.back() == u'\t'))
            result.text.chop(1);
    };

    skipSpaces();
    while (i < size) {
        const char c = in[i];
        if (c == '\\') {
            if (++i >= size) {
                chopAtEnd = false;
                break;
            }
            const char letter = in[i++];
            if (const auto named = namedEscape(letter)) {
                result.text += QLatin1Char(*named);
            } else if (letter == 'x' || octalValue(letter) >= 0) {
                const bool hex = letter == 'x';
                if (hex && i >= size) {
                    chopAtEnd = false;
                    break;
                }
                const auto digit = [&](char16_t d) { return hex ? hexValue(d) : octalValue(d); };
                if (!hex || digit(in[i]) >= 0) {
                    char16_t code = hex ? 0 : char16_t(octalValue(letter));
                    for (; i < size && digit(in[i]) >= 0; ++i)
                        code = char16_t(code * (hex ? 16 : 8) + digit(in[i]));
                    result.text += QChar(code);
                }
            } else if ((letter == '\n' || letter == '\r') && i < size && (in[i] == '\n' || in[i] == '\r') &&
                       in[i] != letter) {
                ++i; // a continued line ends with "\r\n" or "\n\r"
            }
            // Any other escaped character (a line end included) is dropped.
            chopLimit = result.text.size();
        } else if (c == '"') {
            ++i;
            quoted = true;
            inQuotes = !inQuotes;
            if (!inQuotes)
                skipSpaces();
        } else if (c == ',' && !inQuotes) {
            chopTrailingSpaces();
            result.isList = true;
            result.items.append(result.text);
            result.text.clear();
            quoted = false;
            ++i;
            skipSpaces();
        } else {
            qsizetype end = i + 1;
            while (end < size && in[end] != '\\' && in[end] != '"' && in[end] != ',')
                ++end;
            result.text += QString(fromUtf8(in.sliced(i, end - i)));
            i = end;
        }
    }
    if (chopAtEnd)
        chopTrailingSpaces();
    if (result.isList)
        result.items.append(result.text);
    return result;
}

// The numbers of "@Rect(1 2 3 4)" from the "(" at `open`.
QStringList splitArguments(const QString& text, qsizetype open) {
    QStringList arguments;
    QString item;
    for (qsizetype i = open + 1; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c == u')') {
            arguments.append(item);
        } else if (c == u' ') {
            arguments.append(item);
            item.clear();
        } else {
            item.append(c);
        }
    }
    return arguments;
}

QVariant variantFromText(const QString& text) {
    if (!text.startsWith(u'@'))
        return text;
    if (text.endsWith(u')')) {
        if (text.startsWith(QLatin1String("@ByteArray(")))
            return QStringView(text).sliced(11).chopped(1).toLatin1();
        if (text.startsWith(QLatin1String("@String(")))
            return text.sliced(8).chopped(1);
        if (text.startsWith(QLatin1String("@Variant(")) || text.startsWith(QLatin1String("@DateTime("))) {
            const bool dateTime = text.at(1) == u'D';
            const QByteArray serialized = QStringView(text).sliced(dateTime ? 10 : 9).toLatin1();
            QDataStream stream(serialized);
            stream.setVersion(dateTime ? QDataStream::Qt_5_6 : QDataStream::Qt_4_0);
            QVariant value;
            stream >> value;
            return value;
        }
        if (text.startsWith(QLatin1String("@Rect("))) {
            const QStringList a = splitArguments(text, 5);
            if (a.size() == 4)
                return QRect(a[0].toInt(), a[1].toInt(), a[2].toInt(), a[3].toInt());
        } else if (text.startsWith(QLatin1String("@Size("))) {
            const QStringList a = splitArguments(text, 5);
            if (a.size() == 2)
                return QSize(a[0].toInt(), a[1].toInt());
        } else if (text.startsWith(QLatin1String("@Point("))) {
            const QStringList a = splitArguments(text, 6);
            if (a.size() == 2)
                return QPoint(a[0].toInt(), a[1].toInt());
        } else if (text == QLatin1String("@Invalid()")) {
            return QVariant();
        }
    }
    if (text.startsWith(QLatin1String("@@")))
        return text.sliced(1);
    return text;
}

// A list stays a list of texts unless an item carries an "@" form; then every item is read as a value.
QVariant variantFromList(const QStringList& items) {
    QStringList texts = items;
    for (QString& text : texts) {
        if (!text.startsWith(u'@'))
            continue;
        if (text.size() < 2 || text.at(1) != u'@') {
            QVariantList values;
            values.reserve(items.size());
            for (const QString& item : items)
                values.append(variantFromText(item));
            return values;
        }
        text.remove(0, 1);
    }
    return texts;
}

} // namespace

QString IniCodec::normalizedKey(const QString& key) {
    if (!key.contains(u'/'))
        return key;
    QString result;
    result.reserve(key.size());
    for (const QChar c : key) {
        if (c != u'/')
            result += c;
        else if (!result.isEmpty() && result.back() != u'/')
            result += c;
    }
    if (result.endsWith(u'/'))
        result.chop(1);
    return result;
}

QByteArray IniCodec::escapedKey(QStringView key) {
    QByteArray result;
    result.reserve(key.size());
    for (const QChar character : key) {
        const char16_t c = character.unicode();
        if (c == '/') {
            result += '\\';
        } else if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
                   c == '-' || c == '.') {
            result += char(c);
        } else if (c <= 0xFF) {
            result += '%';
            result += upperHexDigit(c >> 4);
            result += upperHexDigit(c);
        } else {
            result += "%U";
            for (int shift = 12; shift >= 0; shift -= 4)
                result += upperHexDigit(c >> shift);
        }
    }
    return result;
}

QString IniCodec::unescapedKey(QByteArrayView key) {
    const QString decoded = QString::fromUtf8(key);
    QString result;
    result.reserve(decoded.size());
    qsizetype i = 0;
    while (i < decoded.size()) {
        const QChar c = decoded.at(i);
        if (c == u'\\') {
            result += u'/';
            ++i;
            continue;
        }
        if (c == u'%' && i + 1 < decoded.size()) {
            const bool wide = decoded.at(i + 1) == u'U';
            const qsizetype first = i + (wide ? 2 : 1);
            const qsizetype digits = wide ? 4 : 2;
            if (first + digits <= decoded.size()) {
                bool ok = false;
                const ushort code = QStringView(decoded).sliced(first, digits).toUShort(&ok, 16);
                if (ok) {
                    result += QChar(code);
                    i = first + digits;
                    continue;
                }
            }
        }
        result += c;
        ++i;
    }
    return result;
}

QByteArray IniCodec::escapedValue(const QVariant& value) {
    if (value.typeId() == QMetaType::QByteArray)
        return escapedText(QStringLiteral("@ByteArray(") + QString::fromLatin1(value.toByteArray()) + u')',
                           false);
    QString text = value.toString();
    if (text.contains(QChar::Null))
        text = QStringLiteral("@String(") + text + u')';
    else if (text.startsWith(u'@'))
        text.prepend(u'@');
    return escapedText(text, true);
}

QVariant IniCodec::unescapedValue(QByteArrayView value) {
    const ValueText text = readValueText(value);
    return text.isList ? variantFromList(text.items) : variantFromText(text.text);
}

} // namespace CommonSettings
