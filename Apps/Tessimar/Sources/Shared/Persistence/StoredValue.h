#pragma once

#include <Shared/Persistence/AttributeType.h>

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QUuid>
#include <QVariant>

#include <optional>
#include <type_traits>

namespace OrvoKeyboard {

// Conversions between the C++ types of model attributes and their stored column values.
namespace StoredValue {

template <typename T>
struct Traits;

template <>
struct Traits<QString> {
    static constexpr AttributeType type = AttributeType::text;
};
template <>
struct Traits<qint64> {
    static constexpr AttributeType type = AttributeType::integer;
};
template <>
struct Traits<double> {
    static constexpr AttributeType type = AttributeType::real;
};
template <>
struct Traits<bool> {
    static constexpr AttributeType type = AttributeType::boolean;
};
template <>
struct Traits<QDateTime> {
    static constexpr AttributeType type = AttributeType::date;
};
template <>
struct Traits<QUuid> {
    static constexpr AttributeType type = AttributeType::uuid;
};
template <>
struct Traits<QStringList> {
    static constexpr AttributeType type = AttributeType::textList;
};

// A model-side value (QString, qint64, int, double, bool, QDateTime, QUuid, QStringList) in the stored form
// of an attribute of `type`; an invalid QVariant stays NULL.
QVariant fromModelValue(AttributeType type, const QVariant& value);
// The model-side QVariant of a stored value; NULL gives an invalid QVariant.
QVariant toModelValue(AttributeType type, const QVariant& stored);

template <typename T>
QVariant encode(const T& value) {
    return fromModelValue(Traits<T>::type, QVariant::fromValue(value));
}

template <typename T>
QVariant encode(const std::optional<T>& value) {
    return value ? encode(*value) : QVariant();
}

// A NULL read into a required attribute gives the type's empty value.
template <typename T>
void decode(const QVariant& stored, T& target) {
    const QVariant model = toModelValue(Traits<T>::type, stored);
    target = model.isValid() ? model.value<T>() : T{};
}

template <typename T>
void decode(const QVariant& stored, std::optional<T>& target) {
    const QVariant model = toModelValue(Traits<T>::type, stored);
    if (model.isValid())
        target = model.value<T>();
    else
        target.reset();
}

} // namespace StoredValue
} // namespace OrvoKeyboard
