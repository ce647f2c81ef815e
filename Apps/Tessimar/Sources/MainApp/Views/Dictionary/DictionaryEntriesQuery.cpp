#include <CommonKit/LogKit.h>
#include <Shared/Persistence/ModelContext.h>
#include <Shared/Persistence/ModelSaveNotifier.h>
#include <Shared/Persistence/ModelStoreError.h>

#include <MainApp/Views/Dictionary/DictionaryEntriesQuery.h>

namespace OrvoKeyboard {

namespace {
const CommonKit::LogCategory dictionaryEntriesQueryLog{QStringLiteral("Dictionary")};
}

DictionaryEntriesQuery::DictionaryEntriesQuery(std::shared_ptr<ModelContainer> container, QObject* parent)
    : QObject(parent)
    , m_container(std::move(container)) {
    connect(&ModelSaveNotifier::shared(), &ModelSaveNotifier::didSave, this,
            [this](const ModelSaveNotice& notice) {
                if (notice.isFrom(m_container.get()) && notice.touches(DictionaryEntry::entity().name()))
                    refetch();
            });
    refetch();
}

void DictionaryEntriesQuery::refetch() {
    QList<DictionaryEntry> entries;
    try {
        ModelContext context(m_container);
        const auto fetched = context.fetch<DictionaryEntry>();
        entries.reserve(qsizetype(fetched.size()));
        for (const auto& entry : fetched)
            entries.append(*entry);
    } catch (const ModelStoreError& error) {
        CommonKit::logWarning(
            QStringLiteral("Dictionary entries not fetched: %1").arg(error.technicalDescription()),
            dictionaryEntriesQueryLog);
        return;
    }
    m_entries = std::move(entries);
    Q_EMIT changed();
}

} // namespace OrvoKeyboard
