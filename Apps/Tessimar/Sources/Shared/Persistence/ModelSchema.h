#pragma once

#include <Shared/Persistence/EntityDescription.h>

#include <QList>
#include <QString>

namespace OrvoKeyboard {

// A set of model types kept together, with the persistence layer's own version of that set.
struct ModelSchema {
    QString version = QStringLiteral("1.0.0");
    QList<const EntityDescription*> entities;

    bool contains(const EntityDescription& entity) const { return entities.contains(&entity); }
};

} // namespace OrvoKeyboard
