#include <CommonKit/ReferenceDate.h>
#include <CommonKit/UuidText.h>
#include <TessimarCore/Models/KeyboardSession/RecordJsonWriter.h>

#include <cmath>
#include <nlohmann/json.hpp>

namespace TessimarCore {

using Json = nlohmann::ordered_json;

RecordJsonWriter::RecordJsonWriter()
    : m_object(std::make_unique<Json>(Json::object())) {}

RecordJsonWriter::~RecordJsonWriter() = default;
RecordJsonWriter::RecordJsonWriter(RecordJsonWriter&&) noexcept = default;
RecordJsonWriter& RecordJsonWriter::operator=(RecordJsonWriter&&) noexcept = default;

RecordJsonWriter& RecordJsonWriter::string(const std::string& key, const QString& value) {
    (*m_object)[key] = value.toStdString();
    return *this;
}

RecordJsonWriter& RecordJsonWriter::optionalString(const std::string& key,
                                                   const std::optional<QString>& value) {
    return value ? string(key, *value) : *this;
}

RecordJsonWriter& RecordJsonWriter::boolean(const std::string& key, bool value) {
    (*m_object)[key] = value;
    return *this;
}

RecordJsonWriter& RecordJsonWriter::optionalBoolean(const std::string& key, std::optional<bool> value) {
    return value ? boolean(key, *value) : *this;
}

RecordJsonWriter& RecordJsonWriter::integer(const std::string& key, qint64 value) {
    (*m_object)[key] = static_cast<std::int64_t>(value);
    return *this;
}

RecordJsonWriter& RecordJsonWriter::optionalInteger(const std::string& key, std::optional<qint64> value) {
    return value ? integer(key, *value) : *this;
}

RecordJsonWriter& RecordJsonWriter::unsignedInteger(const std::string& key, quint64 value) {
    (*m_object)[key] = static_cast<std::uint64_t>(value);
    return *this;
}

RecordJsonWriter& RecordJsonWriter::number(const std::string& key, double value) {
    if (!std::isfinite(value))
        m_failed = true;
    else
        (*m_object)[key] = value;
    return *this;
}

RecordJsonWriter& RecordJsonWriter::singlePrecision(const std::string& key, float value) {
    return number(key, double(value));
}

RecordJsonWriter& RecordJsonWriter::date(const std::string& key, const QDateTime& value) {
    if (!value.isValid()) {
        m_failed = true;
        return *this;
    }
    return number(key, CommonKit::ReferenceDate::secondsSinceReference(value));
}

RecordJsonWriter& RecordJsonWriter::optionalDate(const std::string& key,
                                                 const std::optional<QDateTime>& value) {
    return value ? date(key, *value) : *this;
}

RecordJsonWriter& RecordJsonWriter::uuid(const std::string& key, const QUuid& value) {
    return string(key, CommonKit::uuidText(value));
}

RecordJsonWriter& RecordJsonWriter::optionalUuid(const std::string& key, const std::optional<QUuid>& value) {
    return value ? uuid(key, *value) : *this;
}

RecordJsonWriter& RecordJsonWriter::object(const std::string& key, RecordJsonWriter&& value) {
    m_failed = m_failed || value.m_failed;
    (*m_object)[key] = std::move(*value.m_object);
    return *this;
}

RecordJsonWriter& RecordJsonWriter::objects(const std::string& key, std::vector<RecordJsonWriter>&& values) {
    Json array = Json::array();
    for (RecordJsonWriter& value : values) {
        m_failed = m_failed || value.m_failed;
        array.push_back(std::move(*value.m_object));
    }
    (*m_object)[key] = std::move(array);
    return *this;
}

std::optional<QByteArray> RecordJsonWriter::bytes() const {
    if (m_failed)
        return std::nullopt;
    // Texts come from QString and are valid UTF-8, so dumping cannot throw.
    return QByteArray::fromStdString(m_object->dump());
}

} // namespace TessimarCore
