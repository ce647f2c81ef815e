#pragma once

#include <Shared/Persistence/AttributeDescription.h>

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <memory>

namespace OrvoKeyboard {

// A model type as the store sees it: its name, its attributes in declaration order, and how to make an
// instance and move its attribute values to and from their stored form. The table is "Z" followed by the
// name in upper case, with the bookkeeping columns Z_PK, Z_ENT and Z_OPT before the attribute columns.
class EntityDescription {
public:
    EntityDescription(QString name, QList<AttributeDescription> attributes)
        : m_name(std::move(name))
        , m_attributes(std::move(attributes))
        , m_tableName(QStringLiteral("Z") + m_name.toUpper()) {
        QStringList columns;
        for (const AttributeDescription& attribute : m_attributes)
            columns.append(attribute.columnName());
        m_columnList = columns.join(QStringLiteral(", "));
    }
    virtual ~EntityDescription() = default;
    EntityDescription(const EntityDescription&) = delete;
    EntityDescription& operator=(const EntityDescription&) = delete;

    QString name() const { return m_name; }
    QString tableName() const { return m_tableName; }
    const QList<AttributeDescription>& attributes() const { return m_attributes; }
    // The attribute columns in declaration order, comma-separated, as every statement on the table names
    // them.
    const QString& columnList() const { return m_columnList; }
    // The attribute's position, or -1.
    qsizetype indexOf(const QString& attributeName) const {
        for (qsizetype i = 0; i < m_attributes.size(); ++i) {
            if (m_attributes[i].name == attributeName)
                return i;
        }
        return -1;
    }

    virtual std::shared_ptr<void> makeObject() const = 0;
    // The stored form of attribute `index` of the object: QString, qint64, double or QByteArray, or an
    // invalid QVariant for NULL.
    virtual QVariant storedValue(const void* object, qsizetype index) const = 0;
    virtual void setStoredValue(void* object, qsizetype index, const QVariant& stored) const = 0;

private:
    QString m_name;
    QList<AttributeDescription> m_attributes;
    // Derived from the two above once: statements are built from them on every fetch and save.
    QString m_tableName;
    QString m_columnList;
};

} // namespace OrvoKeyboard
