#include <Shared/Support/JsonFields.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QJsonValue>

#include <cmath>
#include <limits>

namespace OrvoKeyboard::JsonFields {
namespace {

[[noreturn]] void wrongType(const QString& key, const char* expected) {
    throw CommonKit::DecodingError(QStringLiteral("\"%1\" is not %2").arg(key, QLatin1String(expected)));
}

[[noreturn]] void missing(const QString& key) {
    throw CommonKit::DecodingError(QStringLiteral("missing \"%1\"").arg(key));
}

// The value under the key, or nothing when the key is absent or null.
std::optional<QJsonValue> present(const QJsonObject& object, const QString& key) {
    const auto it = object.constFind(key);
    if (it == object.constEnd() || it->isNull())
        return std::nullopt;
    return *it;
}

template <typename T, typename Read>
T required(const QJsonObject& object, const QString& key, Read read) {
    auto value = read(object, key);
    if (!value)
        missing(key);
    return *value;
}

} // namespace

QJsonObject parseObject(const QByteArray& json) {
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError)
        throw CommonKit::DecodingError(QStringLiteral("malformed JSON: ") + error.errorString());
    if (!document.isObject())
        throw CommonKit::DecodingError(QStringLiteral("not a JSON object"));
    return document.object();
}

QByteArray serialize(const QJsonObject& object) {
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

std::optional<QString> optionalString(const QJsonObject& object, const QString& key) {
    const auto value = present(object, key);
    if (!value)
        return std::nullopt;
    if (!value->isString())
        wrongType(key, "a string");
    return value->toString();
}

std::optional<qint64> optionalInt64(const QJsonObject& object, const QString& key) {
    const auto value = present(object, key);
    if (!value)
        return std::nullopt;
    if (!value->isDouble())
        wrongType(key, "an integer");
    // A whole number that fits: Qt keeps integers exactly, but a fraction or an out-of-range value is
    // stored as a double.
    const double number = value->toDouble();
    if (!std::isfinite(number) || std::trunc(number) != number ||
        number < double(std::numeric_limits<qint64>::min()) ||
        number > double(std::numeric_limits<qint64>::max()))
        wrongType(key, "an integer");
    return value->toInteger();
}

std::optional<double> optionalDouble(const QJsonObject& object, const QString& key) {
    const auto value = present(object, key);
    if (!value)
        return std::nullopt;
    if (!value->isDouble())
        wrongType(key, "a number");
    return value->toDouble();
}

std::optional<bool> optionalBool(const QJsonObject& object, const QString& key) {
    const auto value = present(object, key);
    if (!value)
        return std::nullopt;
    if (!value->isBool())
        wrongType(key, "a boolean");
    return value->toBool();
}

std::optional<QStringList> optionalStringList(const QJsonObject& object, const QString& key) {
    const auto value = present(object, key);
    if (!value)
        return std::nullopt;
    if (!value->isArray())
        wrongType(key, "an array of strings");
    QStringList list;
    for (const QJsonValue element : value->toArray()) {
        if (!element.isString())
            wrongType(key, "an array of strings");
        list.append(element.toString());
    }
    return list;
}

std::optional<QJsonObject> optionalObject(const QJsonObject& object, const QString& key) {
    const auto value = present(object, key);
    if (!value)
        return std::nullopt;
    if (!value->isObject())
        wrongType(key, "an object");
    return value->toObject();
}

std::optional<QUuid> optionalUuid(const QJsonObject& object, const QString& key) {
    const auto text = optionalString(object, key);
    if (!text)
        return std::nullopt;
    // Only the bare 36-character form; QUuid would also take braces.
    const QUuid uuid = QUuid::fromString(*text);
    if (text->size() != 36 ||
        (uuid.isNull() && *text != QLatin1String("00000000-0000-0000-0000-000000000000")))
        throw CommonKit::DecodingError(QStringLiteral("\"%1\" is not a UUID").arg(key));
    return uuid;
}

QString requiredString(const QJsonObject& object, const QString& key) {
    return required<QString>(object, key, optionalString);
}

qint64 requiredInt64(const QJsonObject& object, const QString& key) {
    return required<qint64>(object, key, optionalInt64);
}

double requiredDouble(const QJsonObject& object, const QString& key) {
    return required<double>(object, key, optionalDouble);
}

bool requiredBool(const QJsonObject& object, const QString& key) {
    return required<bool>(object, key, optionalBool);
}

QJsonObject requiredObject(const QJsonObject& object, const QString& key) {
    return required<QJsonObject>(object, key, optionalObject);
}

QUuid requiredUuid(const QJsonObject& object, const QString& key) {
    return required<QUuid>(object, key, optionalUuid);
}

} // namespace OrvoKeyboard::JsonFields
