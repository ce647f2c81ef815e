#pragma once

#include <CommonKit/DecodingError.h>

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QUuid>

#include <functional>
#include <initializer_list>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <vector>

namespace TessimarCore {

// Reads one record of the keyboard session store from a JSON object: keys in any order, unknown keys
// ignored, a missing key and null alike for an optional value, dates as seconds since 2001-01-01 UTC,
// UUIDs in either letter case. Every reading throws CommonKit::DecodingError when a required key is missing
// or null, a value has the wrong JSON type, or a number does not fit its field; the record then reads as
// absent.
class RecordJsonReader {
public:
    // Parses `bytes` as one JSON object and runs `read` on it. Throws CommonKit::DecodingError when the bytes
    // are no JSON object or `read` refuses them.
    static void parse(const QByteArray& bytes, const std::function<void(const RecordJsonReader&)>& read);

    // Throws when the value is no object.
    explicit RecordJsonReader(const nlohmann::ordered_json& object);

    // Present and not null.
    bool has(const std::string& key) const;
    // How many of `keys` are present, null included (the one-key objects of enumerations with values).
    int countPresent(std::initializer_list<const char*> keys) const;

    QString string(const std::string& key) const;
    std::optional<QString> optionalString(const std::string& key) const;
    bool boolean(const std::string& key) const;
    std::optional<bool> optionalBoolean(const std::string& key) const;
    qint64 integer(const std::string& key) const;
    std::optional<qint64> optionalInteger(const std::string& key) const;
    quint64 unsignedInteger(const std::string& key) const;
    double number(const std::string& key) const;
    float singlePrecision(const std::string& key) const;
    QDateTime date(const std::string& key) const;
    std::optional<QDateTime> optionalDate(const std::string& key) const;
    QUuid uuid(const std::string& key) const;
    std::optional<QUuid> optionalUuid(const std::string& key) const;
    RecordJsonReader object(const std::string& key) const;
    std::optional<RecordJsonReader> optionalObject(const std::string& key) const;
    // An array whose elements are all objects.
    std::vector<RecordJsonReader> objects(const std::string& key) const;

    // A text enumeration: `fromText` gives nothing for a text outside its table, which fails the record.
    template <typename Value>
    Value enumeration(const std::string& key, std::optional<Value> (*fromText)(const QString&)) const {
        if (const std::optional<Value> value = fromText(string(key)))
            return *value;
        throw CommonKit::DecodingError(
            QStringLiteral("Unknown value for \"%1\"").arg(QString::fromStdString(key)));
    }
    template <typename Value>
    std::optional<Value> optionalEnumeration(const std::string& key,
                                             std::optional<Value> (*fromText)(const QString&)) const {
        if (!has(key))
            return std::nullopt;
        return enumeration(key, fromText);
    }

    // A nested record (a type with `static Record read(const RecordJsonReader&)`), nothing when absent.
    template <typename Record>
    std::optional<Record> optionalRecord(const std::string& key) const {
        if (const std::optional<RecordJsonReader> nested = optionalObject(key))
            return Record::read(*nested);
        return std::nullopt;
    }

    [[noreturn]] static void fail(const QString& message);

private:
    const nlohmann::ordered_json& required(const std::string& key) const;
    const nlohmann::ordered_json* present(const std::string& key) const;

    const nlohmann::ordered_json* m_object;
};

// The record `bytes` hold (a type with `static Record read(const RecordJsonReader&)`), or nothing when they
// do not decode.
template <typename Record>
std::optional<Record> decodeRecord(const QByteArray& bytes) {
    std::optional<Record> record;
    try {
        RecordJsonReader::parse(bytes,
                                [&](const RecordJsonReader& reader) { record = Record::read(reader); });
    } catch (const CommonKit::DecodingError&) {
        return std::nullopt;
    }
    return record;
}

} // namespace TessimarCore
