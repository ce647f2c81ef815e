#pragma once

#include <CommonAuth/JsonReader.h>

#include <QByteArray>
#include <QDateTime>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <QUrl>

#include <optional>

// The library's own storage forms: dates as seconds since 2001-01-01 UTC, bytes as standard Base64 with
// padding, addresses as their absolute text, integers as whole JSON numbers within 64 bits.
namespace CommonLLM::StorageJson {

// A whole number within 64 bits; nothing for any other value (2.5, a text, 2^63).
std::optional<qint64> integerValue(const QJsonValue& value);

double dateValue(const QDateTime& date);
QDateTime dateFrom(double secondsSinceReferenceDate);

// Strict Base64: nothing for a character outside the alphabet (a line break included) or bad padding.
std::optional<QByteArray> bytesFromBase64(const QString& text);

qint64 requiredInteger(const CommonAuth::JsonReader& reader, const QString& key);
std::optional<qint64> optionalInteger(const CommonAuth::JsonReader& reader, const QString& key);
QDateTime requiredDate(const CommonAuth::JsonReader& reader, const QString& key);
std::optional<QByteArray> optionalBytes(const CommonAuth::JsonReader& reader, const QString& key);
std::optional<QUrl> optionalUrl(const CommonAuth::JsonReader& reader, const QString& key);

void insertBytes(QJsonObject& object, const QString& key, const std::optional<QByteArray>& bytes);
void insertUrl(QJsonObject& object, const QString& key, const std::optional<QUrl>& url);

} // namespace CommonLLM::StorageJson
