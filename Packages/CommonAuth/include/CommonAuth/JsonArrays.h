#pragma once

#include <CommonAuth/JsonReader.h>

#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QString>

#include <optional>

namespace CommonAuth {

// The objects of the array under `key`, each read by `T::fromJson`; nothing when the key is missing or
// null. Any other value, or an element that is not an object, throws CommonKit::DecodingError.
template <typename T>
std::optional<QList<T>> optionalObjectArray(const JsonReader& reader, const QString& key) {
    if (!reader.has(key))
        return std::nullopt;
    const QJsonValue value = reader.object().value(key);
    if (!value.isArray())
        reader.fail(key, QStringLiteral("expected an array"));
    QList<T> items;
    const QJsonArray array = value.toArray();
    for (qsizetype i = 0; i < array.size(); ++i) {
        if (!array.at(i).isObject())
            reader.fail(key, QStringLiteral("expected objects in the array"));
        items.append(T::fromJson(JsonReader(array.at(i).toObject(), key + QStringLiteral("[%1]").arg(i))));
    }
    return items;
}

template <typename T>
QList<T> requiredObjectArray(const JsonReader& reader, const QString& key) {
    auto items = optionalObjectArray<T>(reader, key);
    if (!items)
        reader.fail(key, QStringLiteral("required key is missing"));
    return *items;
}

template <typename T>
QJsonArray jsonArray(const QList<T>& items) {
    QJsonArray array;
    for (const auto& item : items)
        array.append(item.toJson());
    return array;
}

} // namespace CommonAuth
