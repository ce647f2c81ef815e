#pragma once

#include <Shared/Persistence/ModelConfiguration.h>
#include <Shared/Persistence/ModelSchema.h>

#include <QList>
#include <QString>

#include <memory>
#include <mutex>
#include <vector>

namespace OrvoKeyboard {

class StoreConnection;

// The stores of one schema, opened together. Opening creates a missing store file (owner only) and its
// tables, adds columns for attributes that older stores lack, and fails with ModelStoreError when a store
// cannot be used. Contexts made on the container take their own connections, which they give back when
// they end, so that the next context skips opening the store and preparing its statements again; the
// container may be shared between threads.
class ModelContainer {
public:
    static std::shared_ptr<ModelContainer> open(ModelSchema schema, QList<ModelConfiguration> configurations);
    ~ModelContainer();
    ModelContainer(const ModelContainer&) = delete;
    ModelContainer& operator=(const ModelContainer&) = delete;

    const ModelSchema& schema() const { return m_schema; }
    const QList<ModelConfiguration>& configurations() const { return m_configurations; }
    bool isStoredInMemoryOnly() const;

    // The configuration that keeps `entity`; throws ModelStoreError when none does.
    qsizetype configurationIndex(const EntityDescription& entity) const;
    // The entity's number in the schema, stored in Z_ENT.
    qint64 entityNumber(const EntityDescription& entity) const;
    // A connection to the store of configuration `index` that no context uses: one given back, else a new
    // one.
    std::unique_ptr<StoreConnection> connect(qsizetype index) const;
    // Takes back a connection that `connect` gave; it is kept for the next context when it holds no
    // transaction and closed otherwise.
    void giveBack(qsizetype index, std::unique_ptr<StoreConnection> connection) const noexcept;

private:
    ModelContainer(ModelSchema schema, QList<ModelConfiguration> configurations);

    void prepareStore(qsizetype index);

    ModelSchema m_schema;
    QList<ModelConfiguration> m_configurations;
    // In-memory stores live as long as one connection to them is open.
    std::vector<std::unique_ptr<StoreConnection>> m_memoryKeepAlive;
    QList<QString> m_locations;
    // Connections given back, by configuration index; a few at most, as contexts rarely overlap.
    mutable std::mutex m_idleLock;
    mutable std::vector<std::vector<std::unique_ptr<StoreConnection>>> m_idle;
};

} // namespace OrvoKeyboard
