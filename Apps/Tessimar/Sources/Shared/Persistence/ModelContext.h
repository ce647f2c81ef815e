#pragma once

#include <Shared/Persistence/FetchDescriptor.h>
#include <Shared/Persistence/ModelContainer.h>

#include <QHash>
#include <QList>
#include <QVariantList>

#include <functional>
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
    // Writes every pending change. Throws ModelStoreError; after a failure nothing of it is stored and
    // the changes stay pending.
    void save();
    // Drops pending inserts and deletes and puts tracked objects back to their stored values.
    void rollback();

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

    std::vector<std::shared_ptr<void>> fetchObjects(const EntityDescription& entity,
                                                    const std::optional<Predicate>& predicate,
                                                    const QList<SortDescriptor>& sortBy,
                                                    std::optional<qint64> limit, std::optional<qint64> offset,
                                                    std::optional<qint64> afterIdentifier);
    qint64 countRows(const EntityDescription& entity, const std::optional<Predicate>& predicate);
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
    quint64 m_nextInsertSequence = 0;
};

} // namespace OrvoKeyboard
