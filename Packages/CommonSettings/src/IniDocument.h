#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <map>
#include <optional>

namespace CommonSettings {

// The keys and values of one INI file as QSettings (Qt 6) reads and writes it. A key with "/" lies in the
// section named by its first part; "[General]" holds the rest. Writing lays the file out as QSettings does
// (sections, then keys, in order of their names) and keeps each entry it did not change exactly as read, so
// values of types we never write, and files from QSettings itself, come back byte for byte.
class IniDocument {
public:
    struct Parsed;

    // Reads as much of `data` as QSettings would; `Parsed::wellFormed` is false when some line could not be
    // read (it is left out, as QSettings leaves it out).
    static Parsed parse(QByteArrayView data);

    // The value as QSettings reads it (an invalid QVariant for "@Invalid()"), or nothing when absent.
    std::optional<QVariant> value(const QString& key) const;
    // All keys, in order.
    QStringList keys() const;

    // Stores text (QString) or bytes (QByteArray) under a normalised, non-empty key.
    void setValue(const QString& key, const QVariant& value);
    void remove(const QString& key);

    QByteArray serialized() const;

private:
    struct Entry {
        QString prefix;      // what the section the entry was read from puts before its keys
        QByteArray rawKey;   // the key as written there
        QByteArray rawValue; // the text after "=", as written
        QVariant value;
    };
    // Orders keys as QSettings writes them: by section, then by the rest of the key.
    struct FileOrder {
        bool operator()(const QString& a, const QString& b) const;
    };

    // Reads the key lines of one section's text into `parsed`.
    static void readEntries(Parsed& parsed, QByteArrayView section, const QString& prefix);

    std::map<QString, Entry, FileOrder> m_entries;
};

struct IniDocument::Parsed {
    IniDocument document;
    bool wellFormed = true;
};

} // namespace CommonSettings
