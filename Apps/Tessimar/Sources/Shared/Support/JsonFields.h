#pragma once

#include <CommonKit/DecodingError.h>

#include <QByteArray>
#include <QDateTime>
#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <optional>

namespace OrvoKeyboard {

// Strict readers for the JSON objects the programs store and exchange. A key that is absent or null reads
// as nothing for an optional value; a present value of the wrong type throws CommonKit::DecodingError, and so
// does a missing required key.
namespace JsonFields {

// The object a UTF-8 JSON text holds; throws `malformed` for anything else.
QJsonObject parseObject(const QByteArray& json);
// Compact UTF-8 JSON text.
QByteArray serialize(const QJsonObject& object);

std::optional<QString> optionalString(const QJsonObject& object, const QString& key);
std::optional<qint64> optionalInt64(const QJsonObject& object, const QString& key);
std::optional<double> optionalDouble(const QJsonObject& object, const QString& key);
std::optional<bool> optionalBool(const QJsonObject& object, const QString& key);
std::optional<QStringList> optionalStringList(const QJsonObject& object, const QString& key);
std::optional<QJsonObject> optionalObject(const QJsonObject& object, const QString& key);
// A UUID in its hyphenated 8-4-4-4-12 text form.
std::optional<QUuid> optionalUuid(const QJsonObject& object, const QString& key);

QString requiredString(const QJsonObject& object, const QString& key);
qint64 requiredInt64(const QJsonObject& object, const QString& key);
double requiredDouble(const QJsonObject& object, const QString& key);
bool requiredBool(const QJsonObject& object, const QString& key);
QJsonObject requiredObject(const QJsonObject& object, const QString& key);
QUuid requiredUuid(const QJsonObject& object, const QString& key);

} // namespace JsonFields
} // namespace OrvoKeyboard
