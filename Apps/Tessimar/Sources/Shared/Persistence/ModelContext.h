#pragma once

#include <Shared/Persistence/FetchDescriptor.h>
#include <Shared/Persistence/ModelContainer.h>
#include <Shared/Persistence/ModelSaveNotice.h>
#include <Shared/Persistence/PersistentIdentifier.h>

#include <QHash>
#include <QList>
#include <QVariantList>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

namespace OrvoKeyboard {

class StoreConnection;

// A unit of work on a container, used by one thread. Fetched models are shared objects that the context
// keeps track of: change their fields, insert new ones and remove old ones, then save() writes all of it
// in one transaction per store. A row changed or deleted by another context or process since it was
// fetched fails the save with a conflict instead of being overwritten. The context holds on to every
// object that may carry unsaved changes; unchanged objects nobody else holds are let go.
// Model type T provides `static const Entity<T>& entity()`.
class ModelContext {
public:
    explicit ModelContext(std::shared_ptr<ModelContainer> container);
    ~ModelContext();
    ModelContext(const ModelContext&) = delete;
    ModelContext& operator=(const ModelContext&) = delete;

    const std::shared_ptr<ModelContainer>& container() const { return m_container; }

    // Throws ModelStoreError. An object this context already tracks is returned as it is, unsaved
    // changes included.
    template <typename T>
    std::vector<std::shared_ptr<T>> fetch(const FetchDescriptor<T>& descriptor = {}) {
        std::vector<std::shared_ptr<T>> models;
        for (auto& object :
             fetchObjects(T::entity(), descriptor.predicate, descriptor.sortBy, descriptor.fetchLimit,
                          descriptor.fetchOffset, descriptor.afterIdentifier))
            models.push_back(std::static_pointer_cast<T>(std::move(object)));
        return models;
    }

    // Copies of the rows the descriptor selects that this context does not track: changing one saves
    // nothing, and a row this context holds with unsaved changes is read as stored. With `attributes` only
    // those are read and every other field keeps its default, which keeps large read-only scans cheap.
    // Throws ModelStoreError (unknownAttribute for a name the model lacks).
    template <typename T>
    std::vector<std::shared_ptr<T>> fetchDetached(const FetchDescriptor<T>& descriptor,
                                                  const QStringList& attributes = {}) {
        std::vector<std::shared_ptr<T>> models;
        for (auto& object :
             fetchDetachedObjects(T::entity(), descriptor.predicate, descriptor.sortBy, descriptor.fetchLimit,
                                  descriptor.fetchOffset, descriptor.afterIdentifier, attributes))
            models.push_back(std::static_pointer_cast<T>(std::move(object)));
        return models;
    }

    // The identifiers of the rows the descriptor selects, in its order, without loading the rows.
    // Throws ModelStoreError.
    template <typename T>
    QList<PersistentIdentifier> fetchIdentifiers(const FetchDescriptor<T>& descriptor = {}) {
        return fetchKeys(T::entity(), descriptor.predicate, descriptor.sortBy, descriptor.fetchLimit,
                         descriptor.fetchOffset, descriptor.afterIdentifier);
    }

    // The rows of model type T among `identifiers`, in no particular order; identifiers of other types
    // and of rows that no longer exist give nothing. Throws ModelStoreError.
    template <typename T>
    std::vector<std::shared_ptr<T>> fetch(const QList<PersistentIdentifier>& identifiers) {
        std::vector<std::shared_ptr<T>> models;
        for (auto& object : fetchObjectsWithKeys(T::entity(), identifiers))
            models.push_back(std::static_pointer_cast<T>(std::move(object)));
        return models;
    }

    // The number of rows the predicate selects (limit and offset do not apply). Throws ModelStoreError.
    template <typename T>
    qint64 fetchCount(const FetchDescriptor<T>& descriptor = {}) {
        return countRows(T::entity(), descriptor.predicate);
    }

    template <typename T>
    void insert(const std::shared_ptr<T>& model) {
        insertObject(T::entity(), model);
    }

    template <typename T>
    void remove(const std::shared_ptr<T>& model) {
        removeObject(T::entity(), model.get());
    }

    bool hasChanges() const;
    // Writes every pending change, then posts a ModelSaveNotice of what changed (ModelSaveNotifier).
    // Throws ModelStoreError; after a failure nothing of it is stored and the changes stay pending.
    void save();
    // Drops pending inserts and deletes and puts tracked objects back to their stored values.
    void rollback();
    // Reads a tracked, stored object back from its row as the store holds it now, dropping its unsaved
    // changes, so that what another context or process saved to that row since is no conflict for the next
    // save. An object this context does not track is left alone. Throws ModelStoreError, `conflict` when
    // the row is gone.
    template <typename T>
    void refresh(const std::shared_ptr<T>& model) {
        refreshObject(T::entity(), model.get());
    }
    // Drops every unsaved change, as rollback() does, then reads every object the context still tracks
    // back from its row as the store holds it now: a write can start over on what others saved since. An
    // object whose row is gone is no longer tracked, so a fetch does not find it. Throws ModelStoreError.
    void refreshAll();

    // Runs `body` in one write transaction on the store that keeps T's rows, which every save() of that
    // store inside it joins. It commits once, when `body` returns true; when it returns false or throws
    // (passed on), or the process dies, none of it is stored and the context tracks nothing any more.
    // Returns whether it committed. Throws ModelStoreError when the transaction itself fails.
    template <typename T>
    bool transaction(const std::function<bool()>& body) {
        return runTransaction(T::entity(), body);
    }

    // The row's primary key, once the object is stored.
    std::optional<qint64> persistentIdentifier(const void* model) const;
    // The same with the model's type.
    template <typename T>
    std::optional<PersistentIdentifier> identifierOf(const std::shared_ptr<T>& model) const {
        if (const auto key = persistentIdentifier(model.get()))
            return PersistentIdentifier{T::entity().name(), *key};
        return std::nullopt;
    }

private:
    struct Registration {
        const EntityDescription* entity = nullptr;
        std::weak_ptr<void> object;
        // Held while the object may carry unsaved changes.
        std::shared_ptr<void> retained;
        std::optional<qint64> primaryKey;
        qint64 version = 0;
        QVariantList snapshot;
        bool pendingInsert = false;
        bool pendingDelete = false;
        // Inserts are written in the order they were made.
        quint64 insertSequence = 0;
    };

    struct Change {
        const void* address;
        Registration* registration;
        std::shared_ptr<void> object;
        QVariantList values;
    };
    void saveStores(std::map<qsizetype, std::vector<Change>>& changesByStore, ModelSaveNotice& notice);

    std::vector<std::shared_ptr<void>> fetchObjects(const EntityDescription& entity,
                                                    const std::optional<Predicate>& predicate,
                                                    const QList<SortDescriptor>& sortBy,
                                                    std::optional<qint64> limit, std::optional<qint64> offset,
                                                    std::optional<qint64> afterIdentifier);
    std::vector<std::shared_ptr<void>>
    fetchDetachedObjects(const EntityDescription& entity, const std::optional<Predicate>& predicate,
                         const QList<SortDescriptor>& sortBy, std::optional<qint64> limit,
                         std::optional<qint64> offset, std::optional<qint64> afterIdentifier,
                         const QStringList& attributes);
    std::vector<std::shared_ptr<void>> fetchObjectsWithKeys(const EntityDescription& entity,
                                                            const QList<PersistentIdentifier>& identifiers);
    QList<PersistentIdentifier> fetchKeys(const EntityDescription& entity,
                                          const std::optional<Predicate>& predicate,
                                          const QList<SortDescriptor>& sortBy, std::optional<qint64> limit,
                                          std::optional<qint64> offset,
                                          std::optional<qint64> afterIdentifier);
    // Runs a SELECT of Z_PK, Z_OPT and the attribute columns and registers the rows it returns.
    void collectRows(const EntityDescription& entity, const QString& sql, const QVariantList& bindings,
                     std::vector<std::shared_ptr<void>>& objects);
    qint64 countRows(const EntityDescription& entity, const std::optional<Predicate>& predicate);
    void refreshObject(const EntityDescription& entity, const void* object);
    // Reads the registered, stored object's row into it; false when the row is gone.
    bool readBack(Registration& registration, void* object);
    void insertObject(const EntityDescription& entity, std::shared_ptr<void> object);
    void removeObject(const EntityDescription& entity, const void* object);
    bool runTransaction(const EntityDescription& entity, const std::function<bool()>& body);

    StoreConnection& connection(const EntityDescription& entity);
    static QVariantList currentValues(const Registration& registration, const void* object);
    bool isChanged(const Registration& registration) const;
    void releaseUnchanged();

    std::shared_ptr<ModelContainer> m_container;
    std::unordered_map<qsizetype, std::unique_ptr<StoreConnection>> m_connections;
    std::unordered_map<const void*, Registration> m_registrations;
    QHash<QPair<quintptr, qint64>, const void*> m_byKey;
    // What the saves inside runTransaction() changed, posted once it commits.
    std::optional<ModelSaveNotice> m_transactionNotice;
    quint64 m_nextInsertSequence = 0;
    static constexpr std::size_t minimumInsertSweep = 64;
    std::size_t m_insertsSweepAt = minimumInsertSweep;
};

} // namespace OrvoKeyboard
