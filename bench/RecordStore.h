#pragma once

#include <Shared/Database/DatabaseMigrator.h>
#include <Shared/Models/TranscriptionRecord.h>
#include <Shared/Persistence/ModelContext.h>

#include <QString>
#include <QTemporaryDir>

#include <algorithm>
#include <functional>
#include <memory>

// A personal store file in a folder of its own, filled with `count` history records that `make` builds
// from their index.
struct RecordStore {
    using MakeRecord = std::function<std::shared_ptr<OrvoKeyboard::TranscriptionRecord>(int index)>;

    QTemporaryDir folder;
    QString path = folder.filePath(QStringLiteral("OrvoKeyboard.sqlite"));
    std::shared_ptr<OrvoKeyboard::ModelContainer> container;

    RecordStore(int count, const MakeRecord& make) {
        const OrvoKeyboard::ModelSchema& schema = OrvoKeyboard::DatabaseMigrator::personalStoreSchema();
        container = OrvoKeyboard::ModelContainer::open(
            schema, {OrvoKeyboard::ModelConfiguration{QStringLiteral("Personal"), schema, path, false}});
        // Saved in batches: a context keeps every unsaved object it was given.
        constexpr int batch = 1000;
        for (int first = 0; first < count; first += batch) {
            OrvoKeyboard::ModelContext context(container);
            for (int i = first; i < std::min(first + batch, count); ++i)
                context.insert(make(i));
            context.save();
        }
    }
};
