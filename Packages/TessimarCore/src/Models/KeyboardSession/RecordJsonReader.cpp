#include <CommonKit/ReferenceDate.h>
#include <TessimarCore/Models/KeyboardSession/RecordJsonReader.h>

#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>

namespace TessimarCore {

using Json = nlohmann::ordered_json;

namespace {

QString keyName(const std::string& key) {
    return QString::fromStdString(key);
}

// 2^63 as a double: integral doubles below it (and at or above its negative) fit a signed 64-bit integer.
constexpr double twoToThe63 = 9223372036854775808.0;

} // namespace

void RecordJsonReader::parse(const QByteArray& bytes,
                             const std::function<void(const RecordJsonReader&)>& read) {
    const Json root = Json::parse(bytes.cbegin(), bytes.cend(), nullptr, false);
    if (root.is_discarded())
        fail(QStringLiteral("The data is not valid JSON"));
    read(RecordJsonReader(root));
}

RecordJsonReader::RecordJsonReader(const Json& object)
    : m_object(&object) {
    if (!object.is_object())
        fail(QStringLiteral("Expected a JSON object"));
}

void RecordJsonReader::fail(const QString& message) {
    throw CommonKit::DecodingError(message);
}

const Json* RecordJsonReader::present(const std::string& key) const {
    const auto found = m_object->find(key);
    if (found == m_object->end() || found->is_null())
        return nullptr;
    return &*found;
}

const Json& RecordJsonReader::required(const std::string& key) const {
    if (const Json* value = present(key))
        return *value;
    fail(QStringLiteral("No value for the required key \"%1\"").arg(keyName(key)));
}

bool RecordJsonReader::has(const std::string& key) const {
    return present(key) != nullptr;
}

int RecordJsonReader::countPresent(std::initializer_list<const char*> keys) const {
    int count = 0;
    for (const char* key : keys)
        count += m_object->contains(key) ? 1 : 0;
    return count;
}

QString RecordJsonReader::string(const std::string& key) const {
    const Json& value = required(key);
    if (!value.is_string())
        fail(QStringLiteral("Expected a string for \"%1\"").arg(keyName(key)));
    return QString::fromStdString(value.get_ref<const std::string&>());
}

std::optional<QString> RecordJsonReader::optionalString(const std::string& key) const {
    return has(key) ? std::optional(string(key)) : std::nullopt;
}

bool RecordJsonReader::boolean(const std::string& key) const {
    const Json& value = required(key);
    if (!value.is_boolean())
        fail(QStringLiteral("Expected a boolean for \"%1\"").arg(keyName(key)));
    return value.get<bool>();
}

std::optional<bool> RecordJsonReader::optionalBoolean(const std::string& key) const {
    return has(key) ? std::optional(boolean(key)) : std::nullopt;
}

qint64 RecordJsonReader::integer(const std::string& key) const {
    const Json& value = required(key);
    if (value.is_number_unsigned()) {
        const auto unsignedValue = value.get<std::uint64_t>();
        if (unsignedValue <= std::uint64_t(std::numeric_limits<qint64>::max()))
            return qint64(unsignedValue);
    } else if (value.is_number_integer()) {
        return qint64(value.get<std::int64_t>());
    } else if (value.is_number_float()) {
        const double number = value.get<double>();
        if (std::trunc(number) == number && number >= -twoToThe63 && number < twoToThe63)
            return qint64(number);
    } else {
        fail(QStringLiteral("Expected an integer for \"%1\"").arg(keyName(key)));
    }
    fail(QStringLiteral("The number for \"%1\" does not fit a 64-bit integer").arg(keyName(key)));
}

std::optional<qint64> RecordJsonReader::optionalInteger(const std::string& key) const {
    return has(key) ? std::optional(integer(key)) : std::nullopt;
}

quint64 RecordJsonReader::unsignedInteger(const std::string& key) const {
    const Json& value = required(key);
    if (value.is_number_unsigned())
        return quint64(value.get<std::uint64_t>());
    if (value.is_number_float()) {
        const double number = value.get<double>();
        if (std::trunc(number) == number && number >= 0 && number < 2 * twoToThe63)
            return quint64(number);
    } else if (!value.is_number_integer()) { // a negative integer does not fit either
        fail(QStringLiteral("Expected an integer for \"%1\"").arg(keyName(key)));
    }
    fail(QStringLiteral("The number for \"%1\" does not fit an unsigned 64-bit integer").arg(keyName(key)));
}

double RecordJsonReader::number(const std::string& key) const {
    const Json& value = required(key);
    if (!value.is_number())
        fail(QStringLiteral("Expected a number for \"%1\"").arg(keyName(key)));
    return value.get<double>();
}

float RecordJsonReader::singlePrecision(const std::string& key) const {
    const double value = number(key);
    if (std::abs(value) > double(std::numeric_limits<float>::max()))
        fail(QStringLiteral("The number for \"%1\" does not fit a 32-bit float").arg(keyName(key)));
    return float(value);
}

QDateTime RecordJsonReader::date(const std::string& key) const {
    using CommonKit::ReferenceDate::fromSecondsSinceReference;
    using CommonKit::ReferenceDate::secondsSinceReference;
    const QDateTime date = fromSecondsSinceReference(number(key));
    // A date must read back as itself once written, or a verified write of its record could never succeed:
    // past some 285,000 years the milliseconds no longer fit a double exactly.
    if (!date.isValid() || fromSecondsSinceReference(secondsSinceReference(date)) != date)
        fail(QStringLiteral("The number for \"%1\" is no date").arg(keyName(key)));
    return date;
}

std::optional<QDateTime> RecordJsonReader::optionalDate(const std::string& key) const {
    return has(key) ? std::optional(date(key)) : std::nullopt;
}

QUuid RecordJsonReader::uuid(const std::string& key) const {
    const QString text = string(key);
    const QUuid uuid = QUuid::fromString(text);
    // QUuid also reads braced forms, and reads malformed text as the nil UUID.
    if (text.size() != 36 || uuid.toString(QUuid::WithoutBraces).compare(text, Qt::CaseInsensitive) != 0)
        fail(QStringLiteral("Invalid UUID string for \"%1\"").arg(keyName(key)));
    return uuid;
}

std::optional<QUuid> RecordJsonReader::optionalUuid(const std::string& key) const {
    return has(key) ? std::optional(uuid(key)) : std::nullopt;
}

RecordJsonReader RecordJsonReader::object(const std::string& key) const {
    const Json& value = required(key);
    if (!value.is_object())
        fail(QStringLiteral("Expected an object for \"%1\"").arg(keyName(key)));
    return RecordJsonReader(value);
}

std::optional<RecordJsonReader> RecordJsonReader::optionalObject(const std::string& key) const {
    return has(key) ? std::optional(object(key)) : std::nullopt;
}

std::vector<RecordJsonReader> RecordJsonReader::objects(const std::string& key) const {
    const Json& value = required(key);
    if (!value.is_array())
        fail(QStringLiteral("Expected an array for \"%1\"").arg(keyName(key)));
    std::vector<RecordJsonReader> elements;
    elements.reserve(value.size());
    for (const Json& element : value)
        elements.emplace_back(element);
    return elements;
}

} // namespace TessimarCore
