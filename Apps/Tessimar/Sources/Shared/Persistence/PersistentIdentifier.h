#pragma once

#include <QHashFunctions>
#include <QString>

namespace OrvoKeyboard {

// Names one stored row across contexts of a container: its model type and its primary key. Only
// identifiers cross threads; each thread fetches the rows again in its own context.
struct PersistentIdentifier {
    QString entityName;
    qint64 primaryKey = 0;

    friend bool operator==(const PersistentIdentifier&, const PersistentIdentifier&) = default;
};

inline size_t qHash(const PersistentIdentifier& identifier, size_t seed = 0) {
    return qHashMulti(seed, identifier.entityName, identifier.primaryKey);
}

} // namespace OrvoKeyboard
