#include <CommonAuth/JsonReader.h>
#include <CommonKit/DecodingError.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>

#include <cmath>
#include <utility>

namespace CommonAuth {
namespace {

std::optional<qint64> wholeNumber(const QJsonValue& value) {
    if (!value.isDouble())
        return std::nullopt;
    const double number = value.toDouble();
    // 2^63 is the first value a signed 64-bit integer cannot hold.
    if (!std::isfinite(number) || std::trunc(number) != number || number < -9.223372036854775808e18 ||
        number >= 9.223372036854775808e18)
        return std::nullopt;
    return static_cast<qint64>(number);
}

} // namespace

JsonReader::JsonReader(QJsonObject object, QString path)
    : m_object(std::move(object))
    , m_path(std::move(path)) {}

JsonReader JsonReader::parse(const QByteArray& json, const QString& what) {
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError)
        throw CommonKit::DecodingError(what + QStringLiteral(" is not valid JSON: ") + error.errorString());
    if (!document.isObject())
        throw CommonKit::DecodingError(what + QStringLiteral(" is not a JSON object"));
    return JsonReader(document.object());
}

bool JsonReader::has(const QString& key) const {
    const QJsonValue value = m_object.value(key);
    return !value.isUndefined() && !value.isNull();
}

QJsonValue JsonReader::present(const QString& key) const {
    if (!has(key))
        fail(key, QStringLiteral("required key is missing"));
    return m_object.value(key);
}

QString JsonReader::requiredString(const QString& key) const {
    const QJsonValue value = present(key);
    if (!value.isString())
        fail(key, QStringLiteral("expected a string"));
    return value.toString();
}

std::optional<QString> JsonReader::optionalString(const QString& key) const {
    if (!has(key))
        return std::nullopt;
    return requiredString(key);
}

qint64 JsonReader::requiredInt(const QString& key) const {
    const auto number = wholeNumber(present(key));
    if (!number)
        fail(key, QStringLiteral("expected an integer"));
    return *number;
}

std::optional<qint64> JsonReader::optionalInt(const QString& key) const {
    if (!has(key))
        return std::nullopt;
    return requiredInt(key);
}

double JsonReader::requiredNumber(const QString& key) const {
    const QJsonValue value = present(key);
    if (!value.isDouble())
        fail(key, QStringLiteral("expected a number"));
    return value.toDouble();
}

std::optional<double> JsonReader::optionalNumber(const QString& key) const {
    if (!has(key))
        return std::nullopt;
    return requiredNumber(key);
}

bool JsonReader::requiredBool(const QString& key) const {
    const QJsonValue value = present(key);
    if (!value.isBool())
        fail(key, QStringLiteral("expected a boolean"));
    return value.toBool();
}

std::optional<bool> JsonReader::optionalBool(const QString& key) const {
    if (!has(key))
        return std::nullopt;
    return requiredBool(key);
}

JsonReader JsonReader::requiredObject(const QString& key) const {
    const QJsonValue value = present(key);
    if (!value.isObject())
        fail(key, QStringLiteral("expected an object"));
    return JsonReader(value.toObject(), pathOf(key));
}

std::optional<JsonReader> JsonReader::optionalObject(const QString& key) const {
    if (!has(key))
        return std::nullopt;
    return requiredObject(key);
}

QStringList JsonReader::requiredStringArray(const QString& key) const {
    const QJsonValue value = present(key);
    if (!value.isArray())
        fail(key, QStringLiteral("expected an array of strings"));
    QStringList strings;
    for (const QJsonValue& element : value.toArray()) {
        if (!element.isString())
            fail(key, QStringLiteral("expected an array of strings"));
        strings.append(element.toString());
    }
    return strings;
}

std::optional<QString> JsonReader::stringIfPresent(const QString& key) const {
    const QJsonValue value = m_object.value(key);
    return value.isString() ? std::optional<QString>(value.toString()) : std::nullopt;
}

std::optional<QStringList> JsonReader::stringArrayIfPresent(const QString& key) const {
    const QJsonValue value = m_object.value(key);
    if (!value.isArray())
        return std::nullopt;
    QStringList strings;
    for (const QJsonValue& element : value.toArray()) {
        if (!element.isString())
            return std::nullopt;
        strings.append(element.toString());
    }
    return strings;
}

std::optional<QMap<QString, QString>> JsonReader::stringMapIfPresent(const QString& key) const {
    const QJsonValue value = m_object.value(key);
    if (!value.isObject())
        return std::nullopt;
    QMap<QString, QString> map;
    const QJsonObject object = value.toObject();
    for (auto it = object.begin(); it != object.end(); ++it) {
        if (!it.value().isString())
            return std::nullopt;
        map.insert(it.key(), it.value().toString());
    }
    return map;
}

void JsonReader::fail(const QString& key, const QString& problem) const {
    throw CommonKit::DecodingError(pathOf(key) + QStringLiteral(": ") + problem);
}

QString JsonReader::pathOf(const QString& key) const {
    return m_path.isEmpty() ? key : m_path + QLatin1Char('.') + key;
}

} // namespace CommonAuth
