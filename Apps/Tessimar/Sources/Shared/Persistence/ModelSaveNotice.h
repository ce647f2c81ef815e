#pragma once

#include <Shared/Persistence/PersistentIdentifier.h>

#include <QHash>
#include <QList>
#include <QMetaType>
#include <QString>

#include <memory>

namespace OrvoKeyboard {

class ModelContainer;

// What one successful save changed on a container: per model type, the identifiers it inserted, updated
// and deleted; or, when `allInvalidated` is set, that anything may have changed (the lists are empty then).
struct ModelSaveNotice {
    struct Changes {
        QList<PersistentIdentifier> inserted;
        QList<PersistentIdentifier> updated;
        QList<PersistentIdentifier> deleted;
    };

    std::weak_ptr<const ModelContainer> container;
    QHash<QString, Changes> changesByEntity;
    bool allInvalidated = false;

    // Whether the save was made on `other` (the same object, not an equal one).
    bool isFrom(const ModelContainer* other) const;
    // Whether the save touched rows of the model type `entityName`; always true when all was invalidated.
    bool touches(const QString& entityName) const;
};

} // namespace OrvoKeyboard

Q_DECLARE_METATYPE(OrvoKeyboard::ModelSaveNotice)
