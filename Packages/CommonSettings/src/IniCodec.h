#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringView>
#include <QVariant>

namespace CommonSettings {

// The text forms of QSettings' INI format (Qt 6), so that files it wrote read back as it reads them and what
// we write it reads as we meant: keys with "%XX", "%UXXXX" and "\" for "/", values with C escapes, quotes
// where a value holds ",", ";", "=" or edge spaces, "a, b" lists and the "@" forms ("@ByteArray(",
// "@String(", "@Variant(", "@DateTime(", "@Rect(", "@Size(", "@Point(", "@Invalid()", "@@").
class IniCodec {
public:
    // A key as QSettings keeps it: no leading, trailing or doubled "/".
    static QString normalizedKey(const QString& key);

    static QByteArray escapedKey(QStringView key);
    static QString unescapedKey(QByteArrayView key);

    // The text after "=" for a value QSettings reads back as that value: text (QString) or bytes
    // (QByteArray).
    static QByteArray escapedValue(const QVariant& value);
    // The value QSettings reads from the text after "=": text, bytes, a list, or a value of another type
    // from its "@" form.
    static QVariant unescapedValue(QByteArrayView value);
};

} // namespace CommonSettings
