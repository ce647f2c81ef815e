#include <Shared/Persistence/ModelStoreError.h>
#include <Shared/Persistence/Predicate.h>
#include <Shared/Persistence/StoredValue.h>

#include <QStringList>

namespace OrvoKeyboard {

struct Predicate::Node {
    enum class Kind {
        comparison,
        in,
        identifiers,
        contains,
        containsFolded,
        conjunction,
        disjunction,
        negation
    };
    Kind kind = Kind::comparison;
    QString attribute;
    Comparison comparison = Comparison::equal;
    QVariantList values;
    QList<PersistentIdentifier> identifiers;
    std::shared_ptr<const Node> left;
    std::shared_ptr<const Node> right;
};

namespace {

const AttributeDescription& attributeOf(const EntityDescription& entity, const QString& name) {
    const qsizetype index = entity.indexOf(name);
    if (index < 0)
        throw ModelStoreError(ModelStoreError::Code::unknownAttribute,
                              entity.name() + QStringLiteral(" has no attribute ") + name);
    return entity.attributes()[index];
}

const char* sqlOperator(Predicate::Comparison comparison) {
    switch (comparison) {
    case Predicate::Comparison::equal:
        return "=";
    case Predicate::Comparison::notEqual:
        return "<>";
    case Predicate::Comparison::less:
        return "<";
    case Predicate::Comparison::lessOrEqual:
        return "<=";
    case Predicate::Comparison::greater:
        return ">";
    case Predicate::Comparison::greaterOrEqual:
        return ">=";
    }
    return "=";
}

QString render(const Predicate::Node& node, const EntityDescription& entity, QVariantList& bindings) {
    using Kind = Predicate::Node::Kind;
    switch (node.kind) {
    case Kind::comparison: {
        const AttributeDescription& attribute = attributeOf(entity, node.attribute);
        const QVariant value = node.values.value(0);
        if (!value.isValid()) {
            if (node.comparison == Predicate::Comparison::equal)
                return attribute.columnName() + QStringLiteral(" IS NULL");
            if (node.comparison == Predicate::Comparison::notEqual)
                return attribute.columnName() + QStringLiteral(" IS NOT NULL");
        }
        bindings.append(StoredValue::fromModelValue(attribute.type, value));
        return attribute.columnName() + QLatin1Char(' ') + QLatin1String(sqlOperator(node.comparison)) +
               QStringLiteral(" ?");
    }
    case Kind::in: {
        const AttributeDescription& attribute = attributeOf(entity, node.attribute);
        if (node.values.isEmpty())
            return QStringLiteral("0");
        QStringList marks;
        for (const QVariant& value : node.values) {
            bindings.append(StoredValue::fromModelValue(attribute.type, value));
            marks.append(QStringLiteral("?"));
        }
        return attribute.columnName() + QStringLiteral(" IN (") + marks.join(QStringLiteral(", ")) +
               QLatin1Char(')');
    }
    case Kind::identifiers: {
        QStringList marks;
        for (const PersistentIdentifier& identifier : node.identifiers) {
            if (identifier.entityName != entity.name())
                continue;
            bindings.append(identifier.primaryKey);
            marks.append(QStringLiteral("?"));
        }
        if (marks.isEmpty())
            return QStringLiteral("0");
        return QStringLiteral("Z_PK IN (") + marks.join(QStringLiteral(", ")) + QLatin1Char(')');
    }
    case Kind::contains: {
        const AttributeDescription& attribute = attributeOf(entity, node.attribute);
        bindings.append(node.values.value(0).toString());
        return QStringLiteral("orvo_contains(") + attribute.columnName() + QStringLiteral(", ?)");
    }
    case Kind::containsFolded: {
        const AttributeDescription& attribute = attributeOf(entity, node.attribute);
        bindings.append(node.values.value(0).toString());
        return QStringLiteral("orvo_contains_folded(") + attribute.columnName() + QStringLiteral(", ?)");
    }
    case Kind::conjunction:
        return QLatin1Char('(') + render(*node.left, entity, bindings) + QStringLiteral(" AND ") +
               render(*node.right, entity, bindings) + QLatin1Char(')');
    case Kind::disjunction:
        return QLatin1Char('(') + render(*node.left, entity, bindings) + QStringLiteral(" OR ") +
               render(*node.right, entity, bindings) + QLatin1Char(')');
    case Kind::negation:
        return QStringLiteral("NOT (") + render(*node.left, entity, bindings) + QLatin1Char(')');
    }
    return QStringLiteral("1");
}

} // namespace

Predicate Predicate::compare(const QString& attribute, Comparison comparison, const QVariant& value) {
    auto node = std::make_shared<Node>();
    node->kind = Node::Kind::comparison;
    node->attribute = attribute;
    node->comparison = comparison;
    node->values = {value};
    return Predicate(std::move(node));
}

Predicate Predicate::in(const QString& attribute, const QVariantList& values) {
    auto node = std::make_shared<Node>();
    node->kind = Node::Kind::in;
    node->attribute = attribute;
    node->values = values;
    return Predicate(std::move(node));
}

Predicate Predicate::persistentIdentifierIn(const QList<PersistentIdentifier>& identifiers) {
    auto node = std::make_shared<Node>();
    node->kind = Node::Kind::identifiers;
    node->identifiers = identifiers;
    return Predicate(std::move(node));
}

Predicate Predicate::contains(const QString& attribute, const QString& text) {
    auto node = std::make_shared<Node>();
    node->kind = Node::Kind::contains;
    node->attribute = attribute;
    node->values = {text};
    return Predicate(std::move(node));
}

Predicate Predicate::containsIgnoringCaseAndDiacritics(const QString& attribute, const QString& text) {
    auto node = std::make_shared<Node>();
    node->kind = Node::Kind::containsFolded;
    node->attribute = attribute;
    node->values = {text};
    return Predicate(std::move(node));
}

Predicate Predicate::operator&&(const Predicate& other) const {
    auto node = std::make_shared<Node>();
    node->kind = Node::Kind::conjunction;
    node->left = m_node;
    node->right = other.m_node;
    return Predicate(std::move(node));
}

Predicate Predicate::operator||(const Predicate& other) const {
    auto node = std::make_shared<Node>();
    node->kind = Node::Kind::disjunction;
    node->left = m_node;
    node->right = other.m_node;
    return Predicate(std::move(node));
}

Predicate Predicate::operator!() const {
    auto node = std::make_shared<Node>();
    node->kind = Node::Kind::negation;
    node->left = m_node;
    return Predicate(std::move(node));
}

QString Predicate::sql(const EntityDescription& entity, QVariantList& bindings) const {
    return render(*m_node, entity, bindings);
}

} // namespace OrvoKeyboard
