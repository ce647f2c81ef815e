#include "StorageJson.h"

#include <CommonKit/Base64.h>

#include <cmath>
#include <limits>

namespace CommonLLM::StorageJson {
namespace {

// 2001-01-01T00:00:00Z in milliseconds since 1970.
constexpr qint64 referenceDateMSecs = 978307200000;

} // namespace

std::optional<qint64> integerValue(const QJsonValue& value) {
    // QJsonValue types every number as a double; toInteger gives the default for anything that is not a
    // whole number within 64 bits, so two different defaults tell a real value from the fallback.
    const qint64 low = value.toInteger(std::numeric_limits<qint64>::min());
    if (low != std::numeric_limits<qint64>::min())
        return low;
    if (value.toInteger(0) == std::numeric_limits<qint64>::min())
        return low;
    return std::nullopt;
}

double dateValue(const QDateTime& date) {
    return double(date.toMSecsSinceEpoch() - referenceDateMSecs) / 1000.0;
}

QDateTime dateFrom(double secondsSinceReferenceDate) {
    return QDateTime::fromMSecsSinceEpoch(
        referenceDateMSecs + qint64(std::llround(secondsSinceReferenceDate * 1000.0)), Qt::UTC);
}

std::optional<QByteArray> bytesFromBase64(const QString& text) {
    return CommonKit::strictBase64Decode(text);
}

qint64 requiredInteger(const CommonAuth::JsonReader& reader, const QString& key) {
    if (!reader.has(key))
        reader.fail(key, QStringLiteral("required key is missing"));
    const auto number = integerValue(reader.object().value(key));
    if (!number)
        reader.fail(key, QStringLiteral("expected an integer"));
    return *number;
}

std::optional<qint64> optionalInteger(const CommonAuth::JsonReader& reader, const QString& key) {
    if (!reader.has(key))
        return std::nullopt;
    return requiredInteger(reader, key);
}

QDateTime requiredDate(const CommonAuth::JsonReader& reader, const QString& key) {
    return dateFrom(reader.requiredNumber(key));
}

std::optional<QByteArray> optionalBytes(const CommonAuth::JsonReader& reader, const QString& key) {
    const auto text = reader.optionalString(key);
    if (!text)
        return std::nullopt;
    auto bytes = bytesFromBase64(*text);
    if (!bytes)
        reader.fail(key, QStringLiteral("expected Base64 text"));
    return bytes;
}

std::optional<QUrl> optionalUrl(const CommonAuth::JsonReader& reader, const QString& key) {
    const auto text = reader.optionalString(key);
    if (!text)
        return std::nullopt;
    const QUrl url(*text, QUrl::StrictMode);
    if (text->isEmpty() || !url.isValid())
        reader.fail(key, QStringLiteral("expected an address"));
    return url;
}

void insertBytes(QJsonObject& object, const QString& key, const std::optional<QByteArray>& bytes) {
    if (bytes)
        object.insert(key, QString::fromLatin1(bytes->toBase64()));
}

void insertUrl(QJsonObject& object, const QString& key, const std::optional<QUrl>& url) {
    if (url)
        object.insert(key, url->toString(QUrl::FullyEncoded));
}

} // namespace CommonLLM::StorageJson
