#pragma once

#include <Shared/Persistence/ModelSchema.h>

#include <QString>

namespace OrvoKeyboard {

// One store of a container: which model types it keeps and where (a file, or memory only).
struct ModelConfiguration {
    QString name;
    ModelSchema schema;
    // The store file; ignored when the store is held in memory only.
    QString path;
    bool isStoredInMemoryOnly = false;
};

} // namespace OrvoKeyboard
