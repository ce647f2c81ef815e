#pragma once

#include <CommonKit/Error.h>

#include <QJsonValue>
#include <QString>
#include <QVariant>

namespace CommonAuth {

// One arbitrary JSON value in a request. The held value is a qint64, a double, a QString, a bool, a
// QVariantList or QVariantMap of such values, or the null marker (a null QVariant of std::nullptr_t);
// lists and maps hold the inner values themselves. Nothing is checked until the value is written.
class AnyCodable {
public:
    // Writing met a value of another type.
    class EncodingError final : public CommonKit::Error {
    public:
        EncodingError(QString codingPath, QString description);
        QString codingPath() const { return m_codingPath; }
        QString errorDescription() const override { return m_description; }

    private:
        QString m_codingPath;
        QString m_description;
    };

    AnyCodable();
    explicit AnyCodable(QVariant value);

    const QVariant& value() const { return m_value; }
    bool isNull() const;

    // Reads a whole number first, then a double, a string, a bool, an array, an object; anything else
    // (null included) is the null marker. Never fails.
    static AnyCodable fromJson(const QJsonValue& json);
    // Throws EncodingError for a value outside the list; `codingPath` names where it sits.
    QJsonValue toJson(const QString& codingPath = {}) const;

    friend bool operator==(const AnyCodable& a, const AnyCodable& b) { return a.m_value == b.m_value; }

private:
    QVariant m_value;
};

} // namespace CommonAuth
