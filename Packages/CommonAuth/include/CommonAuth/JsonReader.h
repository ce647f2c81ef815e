#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QMap>
#include <QString>
#include <QStringList>

#include <optional>

namespace CommonAuth {

// Strict reading of one JSON object by the rules of the service documents: a required key must be there
// with the stated type; an optional key may be missing or null, but a present value of another type is an
// error; keys nobody asks for are ignored. Integers are whole JSON numbers. Every failure throws
// CommonKit::DecodingError naming the key.
class JsonReader {
public:
    explicit JsonReader(QJsonObject object, QString path = {});

    // The top-level object of `json`; throws when the bytes are not a JSON object.
    static JsonReader parse(const QByteArray& json, const QString& what);

    const QJsonObject& object() const { return m_object; }
    bool has(const QString& key) const;

    QString requiredString(const QString& key) const;
    std::optional<QString> optionalString(const QString& key) const;
    qint64 requiredInt(const QString& key) const;
    std::optional<qint64> optionalInt(const QString& key) const;
    double requiredNumber(const QString& key) const;
    std::optional<double> optionalNumber(const QString& key) const;
    bool requiredBool(const QString& key) const;
    std::optional<bool> optionalBool(const QString& key) const;
    JsonReader requiredObject(const QString& key) const;
    std::optional<JsonReader> optionalObject(const QString& key) const;
    QStringList requiredStringArray(const QString& key) const;

    // Lenient reads: the value when it has the type, nothing otherwise (never throws).
    std::optional<QString> stringIfPresent(const QString& key) const;
    std::optional<QStringList> stringArrayIfPresent(const QString& key) const;
    std::optional<QMap<QString, QString>> stringMapIfPresent(const QString& key) const;

    [[noreturn]] void fail(const QString& key, const QString& problem) const;

private:
    QJsonValue present(const QString& key) const;
    QString pathOf(const QString& key) const;

    QJsonObject m_object;
    QString m_path;
};

// Decodes a `T` (a type with `static T fromJson(const JsonReader&)`) from bytes; throws
// CommonKit::DecodingError.
template <typename T>
T decodeJson(const QByteArray& json, const QString& what) {
    return T::fromJson(JsonReader::parse(json, what));
}

// Writes `value` under `key` when there is one; absent optionals are left out, never written as null.
template <typename T>
void insertIfPresent(QJsonObject& object, const QString& key, const std::optional<T>& value) {
    if (value)
        object.insert(key, *value);
}

} // namespace CommonAuth
