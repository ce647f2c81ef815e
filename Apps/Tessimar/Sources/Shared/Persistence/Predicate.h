#pragma once

#include <Shared/Persistence/EntityDescription.h>
#include <Shared/Persistence/PersistentIdentifier.h>

#include <QList>
#include <QString>
#include <QVariant>
#include <QVariantList>

#include <memory>

namespace OrvoKeyboard {

// A condition on a model's attributes, built from attribute names and model-side values and rendered as
// SQL with bound parameters only. Comparing with an invalid QVariant tests for NULL (equal) or not NULL
// (notEqual).
class Predicate {
public:
    enum class Comparison { equal, notEqual, less, lessOrEqual, greater, greaterOrEqual };

    static Predicate compare(const QString& attribute, Comparison comparison, const QVariant& value);
    static Predicate equal(const QString& attribute, const QVariant& value) {
        return compare(attribute, Comparison::equal, value);
    }
    static Predicate isNull(const QString& attribute) { return equal(attribute, QVariant()); }
    static Predicate isNotNull(const QString& attribute) {
        return compare(attribute, Comparison::notEqual, QVariant());
    }
    static Predicate in(const QString& attribute, const QVariantList& values);
    // The row is one of `identifiers`; identifiers of another model type select nothing.
    static Predicate persistentIdentifierIn(const QList<PersistentIdentifier>& identifiers);
    // The text attribute contains `text`, ignoring case (Unicode-aware).
    static Predicate contains(const QString& attribute, const QString& text);
    // The text attribute contains `text`, ignoring case and diacritics (SearchTextFolding).
    static Predicate containsIgnoringCaseAndDiacritics(const QString& attribute, const QString& text);

    Predicate operator&&(const Predicate& other) const;
    Predicate operator||(const Predicate& other) const;
    Predicate operator!() const;

    // The WHERE clause for `entity`, appending the bound values in order; throws ModelStoreError
    // (unknownAttribute) for a name the entity does not have.
    QString sql(const EntityDescription& entity, QVariantList& bindings) const;

    struct Node;

private:
    explicit Predicate(std::shared_ptr<const Node> node)
        : m_node(std::move(node)) {}

    std::shared_ptr<const Node> m_node;
};

} // namespace OrvoKeyboard
