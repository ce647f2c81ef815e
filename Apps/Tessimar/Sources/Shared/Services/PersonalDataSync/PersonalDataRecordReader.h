#pragma once

#include <CommonKit/DecodingError.h>
#include <Shared/Services/PersonalDataSync/JSONValue.h>
#include <Shared/Services/PersonalDataSync/SyncTimestamp.h>

#include <QDateTime>
#include <QString>

#include <optional>

namespace OrvoKeyboard {

// Reads the keys of one record of the personal-data service; keys it does not name are ignored, and
// null counts as absent. Throws CommonKit::DecodingError.
class PersonalDataRecordReader {
public:
    explicit PersonalDataRecordReader(const JSONValue& value) {
        m_object = value.object();
        if (!m_object)
            throw CommonKit::DecodingError(QStringLiteral("Expected a JSON object, got ") +
                                           JSONValue::kindName(value.kind()));
    }

    const JSONValue* present(const QString& key) const {
        const auto found = m_object->find(key);
        if (found == m_object->end() || found->second.isNull())
            return nullptr;
        return &found->second;
    }
    const JSONValue& required(const QString& key) const {
        const auto found = m_object->find(key);
        if (found == m_object->end())
            throw CommonKit::DecodingError(QStringLiteral("No value for the required key \"%1\"").arg(key));
        return found->second;
    }

    std::optional<QString> optionalString(const QString& key) const {
        const JSONValue* value = present(key);
        return value ? std::optional(string(*value, key)) : std::nullopt;
    }
    QString requiredString(const QString& key) const { return string(required(key), key); }
    std::optional<QDateTime> optionalDate(const QString& key) const {
        const JSONValue* value = present(key);
        return value ? std::optional(date(*value, key)) : std::nullopt;
    }
    QDateTime requiredDate(const QString& key) const { return date(required(key), key); }
    bool requiredBool(const QString& key) const {
        const bool* value = required(key).boolean();
        if (!value)
            throw mismatch(key, QStringLiteral("boolean"));
        return *value;
    }

private:
    static CommonKit::DecodingError mismatch(const QString& key, const QString& expected) {
        return CommonKit::DecodingError(QStringLiteral("Expected %1 for the key \"%2\"").arg(expected, key));
    }
    static QString string(const JSONValue& value, const QString& key) {
        if (!value.string())
            throw mismatch(key, QStringLiteral("a string"));
        return *value.string();
    }
    static QDateTime date(const JSONValue& value, const QString& key) {
        const auto parsed = SyncTimestamp::parse(string(value, key));
        if (!parsed)
            throw CommonKit::DecodingError(QStringLiteral("Expected date string to be ISO8601-formatted."));
        return *parsed;
    }

    const JSONValue::Object* m_object = nullptr;
};

} // namespace OrvoKeyboard
