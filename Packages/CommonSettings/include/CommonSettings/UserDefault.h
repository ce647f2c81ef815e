#pragma once

#include <CommonSettings/UserDefaults.h>

#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>

#include <algorithm>
#include <concepts>
#include <exception>
#include <optional>
#include <type_traits>

namespace CommonSettings {

namespace detail {

// The stored value as T when it was stored as that kind of value; nothing otherwise (no conversion).
template <typename T>
std::optional<T> storedAs(const QVariant& value) {
    if constexpr (std::is_same_v<T, bool>) {
        if (value.typeId() == QMetaType::Bool)
            return value.toBool();
    } else if constexpr (std::is_integral_v<T>) {
        if (value.typeId() == QMetaType::LongLong)
            return static_cast<T>(value.toLongLong());
    } else if constexpr (std::is_floating_point_v<T>) {
        if (value.typeId() == QMetaType::Double || value.typeId() == QMetaType::LongLong)
            return static_cast<T>(value.toDouble());
    } else if constexpr (std::is_same_v<T, QStringList>) {
        // The store keeps lists as JSON, so a string list reads back as a list of texts.
        if (value.typeId() == QMetaType::QStringList)
            return value.toStringList();
        if (value.typeId() == QMetaType::QVariantList) {
            const QVariantList items = value.toList();
            if (std::all_of(items.cbegin(), items.cend(),
                            [](const QVariant& item) { return item.typeId() == QMetaType::QString; }))
                return value.toStringList();
        }
    } else {
        if (value.typeId() == QMetaType::fromType<T>().id())
            return value.value<T>();
    }
    return std::nullopt;
}

} // namespace detail

// One key of a defaults store read and written as a property; the store holds the only copy.
// T is a value the store keeps natively: text, truth value, number, bytes, date, list or map.
template <typename T>
class UserDefault {
public:
    UserDefault(QString key, T defaultValue, UserDefaults& container)
        : m_key(std::move(key))
        , m_defaultValue(std::move(defaultValue))
        , m_container(&container) {}

    // The stored value when it is a T; otherwise the default (which is not written back).
    T wrappedValue() const {
        return detail::storedAs<T>(m_container->object(m_key)).value_or(m_defaultValue);
    }
    void setWrappedValue(const T& value) { m_container->set(QVariant::fromValue(value), m_key); }

private:
    QString m_key;
    T m_defaultValue;
    UserDefaults* m_container;
};

// As UserDefault without a default: writing nothing removes the key.
template <typename T>
class OptionalUserDefault {
public:
    OptionalUserDefault(QString key, UserDefaults& container)
        : m_key(std::move(key))
        , m_container(&container) {}

    std::optional<T> wrappedValue() const { return detail::storedAs<T>(m_container->object(m_key)); }
    void setWrappedValue(const std::optional<T>& value) {
        if (value)
            m_container->set(QVariant::fromValue(*value), m_key);
        else
            m_container->removeObject(m_key);
    }

private:
    QString m_key;
    UserDefaults* m_container;
};

// A value type with toJson()/fromJson() kept as JSON bytes under one key. Data that does not decode reads as
// the default, silently, and stays in the store until the next write.
template <typename T>
    requires requires(const T& value, const QJsonObject& json) {
        value.toJson();
        T::fromJson(json);
    }
class CodableUserDefault {
public:
    CodableUserDefault(QString key, T defaultValue, UserDefaults& container)
        : m_key(std::move(key))
        , m_defaultValue(std::move(defaultValue))
        , m_container(&container) {}

    T wrappedValue() const {
        const std::optional<QByteArray> data = m_container->data(m_key);
        if (!data)
            return m_defaultValue;
        QJsonParseError error{};
        const QJsonDocument document = QJsonDocument::fromJson(*data, &error);
        if (error.error != QJsonParseError::NoError || !document.isObject())
            return m_defaultValue;
        try {
            if constexpr (requires { *T::fromJson(document.object()); }) {
                auto decoded = T::fromJson(document.object());
                return decoded ? T(*decoded) : m_defaultValue;
            } else {
                return T::fromJson(document.object());
            }
        } catch (const std::exception&) {
            return m_defaultValue;
        }
    }

    void setWrappedValue(const T& value) {
        m_container->set(QJsonDocument(value.toJson()).toJson(QJsonDocument::Compact), m_key);
    }

private:
    QString m_key;
    T m_defaultValue;
    UserDefaults* m_container;
};

} // namespace CommonSettings
