#pragma once

#include <Shared/Persistence/EntityDescription.h>
#include <Shared/Persistence/StoredValue.h>

#include <functional>
#include <initializer_list>
#include <optional>
#include <type_traits>
#include <vector>

namespace OrvoKeyboard {

namespace detail {
template <typename M>
struct OptionalMember : std::false_type {
    using Value = M;
};
template <typename V>
struct OptionalMember<std::optional<V>> : std::true_type {
    using Value = V;
};
} // namespace detail

// Flags of an attribute beyond its type and optionality.
enum class AttributeFlag { none = 0, unique = 1, indexed = 2 };

// One attribute of model type T, bound to the member that holds it.
template <typename T>
struct AttributeBinding {
    AttributeDescription description;
    std::function<QVariant(const T&)> read;
    std::function<void(T&, const QVariant&)> write;
};

// Describes the attribute held in `member`; the stored type and optionality follow the member's type.
template <typename T, typename M>
AttributeBinding<T> attribute(const char* name, M T::*member, AttributeFlag flag = AttributeFlag::none) {
    AttributeDescription description;
    description.name = QLatin1String(name);
    description.type = StoredValue::Traits<typename detail::OptionalMember<M>::Value>::type;
    description.isOptional = detail::OptionalMember<M>::value;
    description.isUnique = flag == AttributeFlag::unique;
    description.isIndexed = flag == AttributeFlag::indexed;
    return AttributeBinding<T>{
        description,
        [member](const T& object) { return StoredValue::encode(object.*member); },
        [member](T& object, const QVariant& stored) { StoredValue::decode(stored, object.*member); },
    };
}

// The store's description of model type T, built from its attribute bindings.
template <typename T>
class Entity final : public EntityDescription {
public:
    Entity(QString name, std::initializer_list<AttributeBinding<T>> bindings)
        : EntityDescription(std::move(name), descriptionsOf(bindings))
        , m_bindings(bindings) {}

    std::shared_ptr<void> makeObject() const override { return std::make_shared<T>(); }
    QVariant storedValue(const void* object, qsizetype index) const override {
        return m_bindings[size_t(index)].read(*static_cast<const T*>(object));
    }
    void setStoredValue(void* object, qsizetype index, const QVariant& stored) const override {
        m_bindings[size_t(index)].write(*static_cast<T*>(object), stored);
    }

private:
    static QList<AttributeDescription> descriptionsOf(std::initializer_list<AttributeBinding<T>> bindings) {
        QList<AttributeDescription> descriptions;
        for (const auto& binding : bindings)
            descriptions.append(binding.description);
        return descriptions;
    }

    std::vector<AttributeBinding<T>> m_bindings;
};

} // namespace OrvoKeyboard
