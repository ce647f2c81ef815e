#pragma once

#include <Shared/Support/JsonFields.h>

#include <QJsonArray>
#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <optional>
#include <span>
#include <variant>

namespace OrvoKeyboard {

// A value type made only of optional fields, described once as a table of (JSON key, member) rows, so
// that encoding, decoding, presence tests and copies between types with same-named fields all follow the
// one list. Absent fields are left out of the JSON; null reads as absent; a wrong type fails the decode.
template <typename T>
struct OptionalField {
    using Member =
        std::variant<std::optional<double> T::*, std::optional<qint64> T::*, std::optional<bool> T::*,
                     std::optional<QString> T::*, std::optional<QStringList> T::*>;
    QLatin1String key;
    Member member;
};

namespace OptionalFieldTable {

template <typename T>
bool isPresent(const T& value, const OptionalField<T>& field) {
    return std::visit([&](auto member) { return (value.*member).has_value(); }, field.member);
}

template <typename T>
void clear(T& value, const OptionalField<T>& field) {
    std::visit([&](auto member) { (value.*member).reset(); }, field.member);
}

template <typename T>
QJsonObject encode(const T& value, std::span<const OptionalField<T>> fields) {
    QJsonObject object;
    for (const auto& field : fields) {
        std::visit(
            [&](auto member) {
                const auto& stored = value.*member;
                if (!stored)
                    return;
                using Stored = std::decay_t<decltype(*stored)>;
                if constexpr (std::is_same_v<Stored, QStringList>)
                    object.insert(field.key, QJsonArray::fromStringList(*stored));
                else
                    object.insert(field.key, *stored);
            },
            field.member);
    }
    return object;
}

template <typename T>
T decode(const QJsonObject& object, std::span<const OptionalField<T>> fields) {
    T value;
    for (const auto& field : fields) {
        const QString key = field.key;
        std::visit(
            [&](auto member) {
                using Stored = typename std::decay_t<decltype(value.*member)>::value_type;
                if constexpr (std::is_same_v<Stored, double>)
                    value.*member = JsonFields::optionalDouble(object, key);
                else if constexpr (std::is_same_v<Stored, qint64>)
                    value.*member = JsonFields::optionalInt64(object, key);
                else if constexpr (std::is_same_v<Stored, bool>)
                    value.*member = JsonFields::optionalBool(object, key);
                else if constexpr (std::is_same_v<Stored, QString>)
                    value.*member = JsonFields::optionalString(object, key);
                else
                    value.*member = JsonFields::optionalStringList(object, key);
            },
            field.member);
    }
    return value;
}

// Copies every field of `target`'s table from the field of `source`'s table with the same key and type.
template <typename Target, typename Source>
void copySameNamed(Target& target, std::span<const OptionalField<Target>> targetFields, const Source& source,
                   std::span<const OptionalField<Source>> sourceFields) {
    for (const auto& targetField : targetFields) {
        for (const auto& sourceField : sourceFields) {
            if (sourceField.key != targetField.key)
                continue;
            std::visit(
                [&](auto targetMember, auto sourceMember) {
                    using TargetStored = std::decay_t<decltype(target.*targetMember)>;
                    using SourceStored = std::decay_t<decltype(source.*sourceMember)>;
                    if constexpr (std::is_same_v<TargetStored, SourceStored>)
                        target.*targetMember = source.*sourceMember;
                },
                targetField.member, sourceField.member);
        }
    }
}

} // namespace OptionalFieldTable
} // namespace OrvoKeyboard
