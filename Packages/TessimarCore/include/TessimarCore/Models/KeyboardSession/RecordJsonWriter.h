#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QUuid>

#include <memory>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace TessimarCore {

// Writes one record of the keyboard session store as a compact JSON object whose keys keep the order in
// which they are written (the records' declared order): dates as seconds since 2001-01-01 UTC, UUIDs in
// upper case, optional values left out when absent. A value JSON cannot express (a number that is not
// finite, an invalid date) fails the whole record: bytes() then gives nothing, and the store writes nothing.
class RecordJsonWriter {
public:
    RecordJsonWriter();
    ~RecordJsonWriter();
    RecordJsonWriter(RecordJsonWriter&&) noexcept;
    RecordJsonWriter& operator=(RecordJsonWriter&&) noexcept;

    RecordJsonWriter& string(const std::string& key, const QString& value);
    RecordJsonWriter& optionalString(const std::string& key, const std::optional<QString>& value);
    RecordJsonWriter& boolean(const std::string& key, bool value);
    RecordJsonWriter& optionalBoolean(const std::string& key, std::optional<bool> value);
    RecordJsonWriter& integer(const std::string& key, qint64 value);
    RecordJsonWriter& optionalInteger(const std::string& key, std::optional<qint64> value);
    RecordJsonWriter& unsignedInteger(const std::string& key, quint64 value);
    RecordJsonWriter& number(const std::string& key, double value);
    RecordJsonWriter& singlePrecision(const std::string& key, float value);
    RecordJsonWriter& date(const std::string& key, const QDateTime& value);
    RecordJsonWriter& optionalDate(const std::string& key, const std::optional<QDateTime>& value);
    RecordJsonWriter& uuid(const std::string& key, const QUuid& value);
    RecordJsonWriter& optionalUuid(const std::string& key, const std::optional<QUuid>& value);
    RecordJsonWriter& object(const std::string& key, RecordJsonWriter&& value);
    RecordJsonWriter& objects(const std::string& key, std::vector<RecordJsonWriter>&& values);

    // A text enumeration as `toText` names it, left out when absent (what the reader's
    // optionalEnumeration reads back).
    template <typename Value>
    RecordJsonWriter& optionalEnumeration(const std::string& key, const std::optional<Value>& value,
                                          QString (*toText)(Value)) {
        return value ? string(key, toText(*value)) : *this;
    }
    // A nested record (a type with `void write(RecordJsonWriter&) const`), left out when absent.
    template <typename Record>
    RecordJsonWriter& optionalRecord(const std::string& key, const std::optional<Record>& value) {
        if (!value)
            return *this;
        RecordJsonWriter nested;
        value->write(nested);
        return object(key, std::move(nested));
    }

    // The compact UTF-8 bytes, or nothing when a value could not be written.
    std::optional<QByteArray> bytes() const;

private:
    std::unique_ptr<nlohmann::ordered_json> m_object;
    bool m_failed = false;
};

// The bytes of `record` (a type with `void write(RecordJsonWriter&) const`), or nothing.
template <typename Record>
std::optional<QByteArray> encodeRecord(const Record& record) {
    RecordJsonWriter writer;
    record.write(writer);
    return writer.bytes();
}

} // namespace TessimarCore
