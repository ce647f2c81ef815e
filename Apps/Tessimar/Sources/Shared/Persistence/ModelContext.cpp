#include <Shared/Persistence/ModelContext.h>
#include <Shared/Persistence/ModelSaveNotifier.h>
#include <Shared/Persistence/ModelStoreError.h>
#include <Shared/Persistence/StoreConnection.h>

#include <QStringList>

#include <SQLiteCpp/Exception.h>
#include <SQLiteCpp/Savepoint.h>
#include <SQLiteCpp/Transaction.h>
#include <algorithm>
#include <map>
#include <sqlite3.h>

namespace OrvoKeyboard {
namespace {

QString quoted(const QString& identifier) {
    return QLatin1Char('"') + QString(identifier).replace(QLatin1Char('"'), QStringLiteral("\"\"")) +
           QLatin1Char('"');
}

// `store`: the connection whose operation failed, for the system error behind it. SQLite renews that error
// only at an I/O error or a file it cannot open; at any other failure it is an earlier one's.
ModelStoreError storeError(const SQLite::Exception& error, ModelStoreError::Code code,
                           StoreConnection* store = nullptr) {
    const int primary = error.getErrorCode() & 0xff;
    if (primary == SQLITE_CONSTRAINT)
        code = ModelStoreError::Code::constraintViolation;
    const bool renewed = primary == SQLITE_IOERR || primary == SQLITE_CANTOPEN;
    return ModelStoreError(code, QString::fromUtf8(error.what()), error.getExtendedErrorCode(),
                           store && renewed ? sqlite3_system_errno(store->database().getHandle()) : 0);
}

struct StatementReset {
    SQLite::Statement& statement;
    ~StatementReset() {
        try {
            statement.reset();
        } catch (const SQLite::Exception&) {
            // The statement's error was already reported by the step that failed.
        }
    }
};

QPair<quintptr, qint64> keyOf(const EntityDescription* entity, qint64 primaryKey) {
    return {quintptr(entity), primaryKey};
}

} // namespace

ModelContext::ModelContext(std::shared_ptr<ModelContainer> container)
    : m_container(std::move(container)) {}

ModelContext::~ModelContext() {
    for (auto& [index, connection] : m_connections)
        m_container->giveBack(index, std::move(connection));
}

StoreConnection& ModelContext::connection(const EntityDescription& entity) {
    const qsizetype index = m_container->configurationIndex(entity);
    auto& connection = m_connections[index];
    if (!connection)
        connection = m_container->connect(index);
    return *connection;
}

QVariantList ModelContext::currentValues(const Registration& registration, const void* object) {
    QVariantList values;
    const qsizetype count = registration.entity->attributes().size();
    values.reserve(count);
    for (qsizetype i = 0; i < count; ++i)
        values.append(registration.entity->storedValue(object, i));
    return values;
}

bool ModelContext::isChanged(const Registration& registration) const {
    if (registration.pendingInsert || registration.pendingDelete)
        return true;
    const auto object = registration.object.lock();
    return object && currentValues(registration, object.get()) != registration.snapshot;
}

void ModelContext::releaseUnchanged() {
    for (auto it = m_registrations.begin(); it != m_registrations.end();) {
        Registration& registration = it->second;
        if (registration.retained && registration.retained.use_count() == 1 && !isChanged(registration))
            registration.retained.reset();
        if (!registration.retained && registration.object.expired()) {
            if (registration.primaryKey)
                m_byKey.remove(keyOf(registration.entity, *registration.primaryKey));
            it = m_registrations.erase(it);
        } else {
            ++it;
        }
    }
    m_insertsSweepAt = std::max(minimumInsertSweep, 2 * m_registrations.size());
}

namespace {

// The WHERE, ORDER BY and LIMIT clauses of a fetch, appending their bound values.
QString selectionClauses(const EntityDescription& entity, const std::optional<Predicate>& predicate,
                         const QList<SortDescriptor>& sortBy, std::optional<qint64> limit,
                         std::optional<qint64> offset, std::optional<qint64> afterIdentifier,
                         QVariantList& bindings) {
    QString sql;
    QStringList conditions;
    if (predicate)
        conditions.append(QLatin1Char('(') + predicate->sql(entity, bindings) + QLatin1Char(')'));
    if (afterIdentifier) {
        if (!sortBy.isEmpty())
            throw ModelStoreError(ModelStoreError::Code::queryFailed,
                                  QStringLiteral("paging by identifier needs the identifier's order"));
        conditions.append(QStringLiteral("Z_PK > ?"));
        bindings.append(*afterIdentifier);
    }
    if (!conditions.isEmpty())
        sql += QStringLiteral(" WHERE ") + conditions.join(QStringLiteral(" AND "));
    QStringList order;
    bool lastAscending = true;
    for (const SortDescriptor& sort : sortBy) {
        const qsizetype index = entity.indexOf(sort.attribute);
        if (index < 0)
            throw ModelStoreError(ModelStoreError::Code::unknownAttribute,
                                  entity.name() + QStringLiteral(" has no attribute ") + sort.attribute);
        order.append(entity.attributes()[index].columnName() +
                     (sort.ascending ? QStringLiteral(" ASC") : QStringLiteral(" DESC")));
        lastAscending = sort.ascending;
    }
    // Ties break by primary key, in the direction of the last key so that an index can serve both.
    order.append(lastAscending ? QStringLiteral("Z_PK ASC") : QStringLiteral("Z_PK DESC"));
    sql += QStringLiteral(" ORDER BY ") + order.join(QStringLiteral(", "));
    if (limit || offset) {
        sql += QStringLiteral(" LIMIT ? OFFSET ?");
        bindings.append(limit ? *limit : qint64(-1));
        bindings.append(offset ? *offset : qint64(0));
    }
    return sql;
}

// Keys per statement of a fetch by identifiers, well below SQLite's limit of bound values.
constexpr qsizetype keysPerStatement = 500;

} // namespace

std::vector<std::shared_ptr<void>>
ModelContext::fetchObjects(const EntityDescription& entity, const std::optional<Predicate>& predicate,
                           const QList<SortDescriptor>& sortBy, std::optional<qint64> limit,
                           std::optional<qint64> offset, std::optional<qint64> afterIdentifier) {
    releaseUnchanged();
    QVariantList bindings;
    const QString sql = QStringLiteral("SELECT Z_PK, Z_OPT, ") + entity.columnList() +
                        QStringLiteral(" FROM ") + quoted(entity.tableName()) +
                        selectionClauses(entity, predicate, sortBy, limit, offset, afterIdentifier, bindings);
    std::vector<std::shared_ptr<void>> objects;
    collectRows(entity, sql, bindings, objects);
    return objects;
}

std::vector<std::shared_ptr<void>>
ModelContext::fetchDetachedObjects(const EntityDescription& entity, const std::optional<Predicate>& predicate,
                                   const QList<SortDescriptor>& sortBy, std::optional<qint64> limit,
                                   std::optional<qint64> offset, std::optional<qint64> afterIdentifier,
                                   const QStringList& attributes) {
    QList<qsizetype> read;
    QStringList columns;
    if (attributes.isEmpty()) {
        for (qsizetype i = 0; i < entity.attributes().size(); ++i)
            read.append(i);
        columns.append(entity.columnList());
    } else {
        for (const QString& name : attributes) {
            const qsizetype index = entity.indexOf(name);
            if (index < 0)
                throw ModelStoreError(ModelStoreError::Code::unknownAttribute,
                                      entity.name() + QStringLiteral(" has no attribute ") + name);
            read.append(index);
            columns.append(entity.attributes()[index].columnName());
        }
    }
    QVariantList bindings;
    const QString sql = QStringLiteral("SELECT ") + columns.join(QStringLiteral(", ")) +
                        QStringLiteral(" FROM ") + quoted(entity.tableName()) +
                        selectionClauses(entity, predicate, sortBy, limit, offset, afterIdentifier, bindings);
    std::vector<std::shared_ptr<void>> objects;
    try {
        SQLite::Statement& statement = connection(entity).prepare(sql);
        const StatementReset reset{statement};
        for (qsizetype i = 0; i < bindings.size(); ++i)
            StoreConnection::bind(statement, int(i + 1), bindings[i]);
        while (statement.executeStep()) {
            std::shared_ptr<void> object = entity.makeObject();
            for (qsizetype column = 0; column < read.size(); ++column)
                entity.setStoredValue(object.get(), read[column],
                                      StoreConnection::columnValue(statement, int(column)));
            objects.push_back(std::move(object));
        }
    } catch (const SQLite::Exception& error) {
        throw storeError(error, ModelStoreError::Code::queryFailed);
    }
    return objects;
}

std::vector<std::shared_ptr<void>>
ModelContext::fetchObjectsWithKeys(const EntityDescription& entity,
                                   const QList<PersistentIdentifier>& identifiers) {
    releaseUnchanged();
    QVariantList keys;
    for (const PersistentIdentifier& identifier : identifiers) {
        if (identifier.entityName == entity.name())
            keys.append(identifier.primaryKey);
    }
    std::vector<std::shared_ptr<void>> objects;
    for (qsizetype first = 0; first < keys.size(); first += keysPerStatement) {
        const QVariantList chunk = keys.mid(first, keysPerStatement);
        QStringList marks;
        for (qsizetype i = 0; i < chunk.size(); ++i)
            marks.append(QStringLiteral("?"));
        const QString sql = QStringLiteral("SELECT Z_PK, Z_OPT, ") + entity.columnList() +
                            QStringLiteral(" FROM ") + quoted(entity.tableName()) +
                            QStringLiteral(" WHERE Z_PK IN (") + marks.join(QStringLiteral(", ")) +
                            QLatin1Char(')');
        collectRows(entity, sql, chunk, objects);
    }
    return objects;
}

QList<PersistentIdentifier> ModelContext::fetchKeys(const EntityDescription& entity,
                                                    const std::optional<Predicate>& predicate,
                                                    const QList<SortDescriptor>& sortBy,
                                                    std::optional<qint64> limit, std::optional<qint64> offset,
                                                    std::optional<qint64> afterIdentifier) {
    QVariantList bindings;
    const QString sql = QStringLiteral("SELECT Z_PK FROM ") + quoted(entity.tableName()) +
                        selectionClauses(entity, predicate, sortBy, limit, offset, afterIdentifier, bindings);
    QList<PersistentIdentifier> identifiers;
    try {
        SQLite::Statement& statement = connection(entity).prepare(sql);
        const StatementReset reset{statement};
        for (qsizetype i = 0; i < bindings.size(); ++i)
            StoreConnection::bind(statement, int(i + 1), bindings[i]);
        while (statement.executeStep())
            identifiers.append({entity.name(), statement.getColumn(0).getInt64()});
    } catch (const SQLite::Exception& error) {
        throw storeError(error, ModelStoreError::Code::queryFailed);
    }
    return identifiers;
}

void ModelContext::collectRows(const EntityDescription& entity, const QString& sql,
                               const QVariantList& bindings, std::vector<std::shared_ptr<void>>& objects) {
    try {
        SQLite::Statement& statement = connection(entity).prepare(sql);
        // A statement left unfinished would keep its read snapshot and hide later writes.
        const StatementReset reset{statement};
        for (qsizetype i = 0; i < bindings.size(); ++i)
            StoreConnection::bind(statement, int(i + 1), bindings[i]);
        const qsizetype attributeCount = entity.attributes().size();
        while (statement.executeStep()) {
            const qint64 primaryKey = statement.getColumn(0).getInt64();
            if (const void* known = m_byKey.value(keyOf(&entity, primaryKey))) {
                if (auto object = m_registrations[known].object.lock()) {
                    objects.push_back(std::move(object));
                    continue;
                }
            }
            Registration registration;
            registration.entity = &entity;
            registration.primaryKey = primaryKey;
            registration.version = statement.getColumn(1).getInt64();
            std::shared_ptr<void> object = entity.makeObject();
            for (qsizetype i = 0; i < attributeCount; ++i) {
                const QVariant stored = StoreConnection::columnValue(statement, int(i + 2));
                entity.setStoredValue(object.get(), i, stored);
            }
            // The snapshot is what the object reads back, so values the model normalises do not count as
            // changes.
            registration.snapshot = currentValues(registration, object.get());
            registration.object = object;
            registration.retained = object;
            const void* address = object.get();
            if (const void* stale = m_byKey.value(keyOf(&entity, primaryKey)))
                m_registrations.erase(stale);
            m_registrations[address] = std::move(registration);
            m_byKey.insert(keyOf(&entity, primaryKey), address);
            objects.push_back(std::move(object));
        }
    } catch (const SQLite::Exception& error) {
        throw storeError(error, ModelStoreError::Code::queryFailed);
    }
}

qint64 ModelContext::countRows(const EntityDescription& entity, const std::optional<Predicate>& predicate) {
    QVariantList bindings;
    QString sql = QStringLiteral("SELECT COUNT(*) FROM ") + quoted(entity.tableName());
    if (predicate)
        sql += QStringLiteral(" WHERE ") + predicate->sql(entity, bindings);
    try {
        SQLite::Statement& statement = connection(entity).prepare(sql);
        const StatementReset reset{statement};
        for (qsizetype i = 0; i < bindings.size(); ++i)
            StoreConnection::bind(statement, int(i + 1), bindings[i]);
        statement.executeStep();
        return statement.getColumn(0).getInt64();
    } catch (const SQLite::Exception& error) {
        throw storeError(error, ModelStoreError::Code::queryFailed);
    }
}

void ModelContext::insertObject(const EntityDescription& entity, std::shared_ptr<void> object) {
    // A sweep visits every registration: inserts sweep only once the registrations have doubled since the
    // last one, so that filling a context with many new objects stays linear.
    if (m_registrations.size() >= m_insertsSweepAt)
        releaseUnchanged();
    const void* address = object.get();
    auto it = m_registrations.find(address);
    if (it != m_registrations.end()) {
        if (!it->second.object.expired()) {
            // Inserting an object that is being deleted takes the deletion back.
            it->second.pendingDelete = false;
            return;
        }
        // A fetched object that died left its registration at the address the new one now has: its key
        // must not lead a later fetch to the new object.
        if (it->second.primaryKey) {
            const auto key = keyOf(it->second.entity, *it->second.primaryKey);
            if (m_byKey.value(key) == address)
                m_byKey.remove(key);
        }
    }
    Registration registration;
    registration.entity = &entity;
    registration.object = object;
    registration.retained = std::move(object);
    registration.pendingInsert = true;
    registration.insertSequence = ++m_nextInsertSequence;
    m_registrations[address] = std::move(registration);
}

void ModelContext::removeObject(const EntityDescription& entity, const void* object) {
    auto it = m_registrations.find(object);
    if (it == m_registrations.end() || it->second.entity != &entity || it->second.object.expired())
        return;
    Registration& registration = it->second;
    if (registration.pendingInsert) {
        m_registrations.erase(it);
        return;
    }
    registration.pendingDelete = true;
    registration.retained = registration.object.lock();
}

bool ModelContext::hasChanges() const {
    for (const auto& [address, registration] : m_registrations) {
        if (isChanged(registration))
            return true;
    }
    return false;
}

void ModelContext::save() {
    std::map<qsizetype, std::vector<Change>> changesByStore;
    for (auto& [address, registration] : m_registrations) {
        auto object = registration.object.lock();
        if (!object)
            continue;
        QVariantList values = currentValues(registration, object.get());
        if (!registration.pendingInsert && !registration.pendingDelete && values == registration.snapshot)
            continue;
        changesByStore[m_container->configurationIndex(*registration.entity)].push_back(
            {address, &registration, std::move(object), std::move(values)});
    }
    if (changesByStore.empty())
        return;
    for (auto& [index, changes] : changesByStore) {
        std::stable_sort(changes.begin(), changes.end(), [](const Change& a, const Change& b) {
            return a.registration->insertSequence < b.registration->insertSequence;
        });
    }

    ModelSaveNotice notice;
    notice.container = m_container;
    // A store that committed before another failed still tells what it changed.
    const auto postNotice = [this, &notice] {
        if (notice.changesByEntity.isEmpty())
            return;
        if (!m_transactionNotice) {
            ModelSaveNotifier::shared().post(notice);
            return;
        }
        for (auto it = notice.changesByEntity.cbegin(); it != notice.changesByEntity.cend(); ++it) {
            ModelSaveNotice::Changes& pending = m_transactionNotice->changesByEntity[it.key()];
            pending.inserted += it->inserted;
            pending.updated += it->updated;
            pending.deleted += it->deleted;
        }
    };
    try {
        saveStores(changesByStore, notice);
    } catch (...) {
        postNotice();
        throw;
    }
    postNotice();
    releaseUnchanged();
}

void ModelContext::saveStores(std::map<qsizetype, std::vector<Change>>& changesByStore,
                              ModelSaveNotice& notice) {
    // A store's results are applied to the registrations once that store has committed.
    struct Outcome {
        Registration* registration;
        std::optional<qint64> insertedKey;
        QVariantList values;
        bool deleted = false;
        const void* address = nullptr;
    };
    for (auto& [index, changes] : changesByStore) {
        std::vector<Outcome> outcomes;
        StoreConnection& store = connection(*changes.front().registration->entity);
        try {
            // Inside runTransaction() the save is a savepoint of the open transaction, which commits it.
            std::optional<SQLite::Transaction> transaction;
            std::optional<SQLite::Savepoint> savepoint;
            if (sqlite3_get_autocommit(store.database().getHandle()))
                transaction.emplace(store.database(), SQLite::TransactionBehavior::IMMEDIATE);
            else
                savepoint.emplace(store.database(), "orvo_save");
            for (Change& change : changes) {
                Registration& registration = *change.registration;
                const EntityDescription& entity = *registration.entity;
                const qsizetype count = entity.attributes().size();
                if (registration.pendingDelete) {
                    if (registration.primaryKey) {
                        SQLite::Statement& statement =
                            store.prepare(QStringLiteral("DELETE FROM ") + quoted(entity.tableName()) +
                                          QStringLiteral(" WHERE Z_PK = ?"));
                        statement.bind(1, int64_t(*registration.primaryKey));
                        statement.exec();
                    }
                    outcomes.push_back({&registration, std::nullopt, {}, true, change.address});
                } else if (registration.pendingInsert) {
                    QStringList marks;
                    for (qsizetype i = 0; i < count + 2; ++i)
                        marks.append(QStringLiteral("?"));
                    SQLite::Statement& statement = store.prepare(
                        QStringLiteral("INSERT INTO ") + quoted(entity.tableName()) +
                        QStringLiteral(" (Z_ENT, Z_OPT, ") + entity.columnList() +
                        QStringLiteral(") VALUES (") + marks.join(QStringLiteral(", ")) + QLatin1Char(')'));
                    statement.bind(1, int64_t(m_container->entityNumber(entity)));
                    statement.bind(2, int64_t(1));
                    for (qsizetype i = 0; i < count; ++i)
                        StoreConnection::bind(statement, int(i + 3), change.values[i]);
                    statement.exec();
                    outcomes.push_back({&registration, store.database().getLastInsertRowid(), change.values,
                                        false, change.address});
                } else {
                    // Only the attributes that changed are written, so concurrent changes to other rows
                    // and a stale version of this one cannot be lost silently.
                    QStringList assignments;
                    QVariantList bindings;
                    for (qsizetype i = 0; i < count; ++i) {
                        if (change.values[i] == registration.snapshot[i])
                            continue;
                        assignments.append(entity.attributes()[i].columnName() + QStringLiteral(" = ?"));
                        bindings.append(change.values[i]);
                    }
                    SQLite::Statement& statement =
                        store.prepare(QStringLiteral("UPDATE ") + quoted(entity.tableName()) +
                                      QStringLiteral(" SET ") + assignments.join(QStringLiteral(", ")) +
                                      QStringLiteral(", Z_OPT = Z_OPT + 1 WHERE Z_PK = ? AND Z_OPT = ?"));
                    for (qsizetype i = 0; i < bindings.size(); ++i)
                        StoreConnection::bind(statement, int(i + 1), bindings[i]);
                    statement.bind(int(bindings.size() + 1), int64_t(*registration.primaryKey));
                    statement.bind(int(bindings.size() + 2), int64_t(registration.version));
                    if (statement.exec() != 1)
                        throw ModelStoreError(ModelStoreError::Code::conflict,
                                              entity.name() +
                                                  QStringLiteral(" row was changed or deleted elsewhere"));
                    outcomes.push_back({&registration, std::nullopt, change.values, false, change.address});
                }
            }
            if (transaction)
                transaction->commit();
            else
                savepoint->release();
        } catch (const SQLite::Exception& error) {
            throw storeError(error, ModelStoreError::Code::saveFailed, &store);
        }
        for (Outcome& outcome : outcomes) {
            Registration& registration = *outcome.registration;
            ModelSaveNotice::Changes& noticed = notice.changesByEntity[registration.entity->name()];
            if (outcome.deleted) {
                if (registration.primaryKey) {
                    noticed.deleted.append({registration.entity->name(), *registration.primaryKey});
                    m_byKey.remove(keyOf(registration.entity, *registration.primaryKey));
                }
                m_registrations.erase(outcome.address);
                continue;
            }
            if (outcome.insertedKey) {
                noticed.inserted.append({registration.entity->name(), *outcome.insertedKey});
                registration.primaryKey = outcome.insertedKey;
                registration.version = 1;
                registration.pendingInsert = false;
                m_byKey.insert(keyOf(registration.entity, *outcome.insertedKey), outcome.address);
            } else {
                noticed.updated.append({registration.entity->name(), *registration.primaryKey});
                registration.version += 1;
            }
            registration.snapshot = std::move(outcome.values);
        }
    }
}

void ModelContext::refreshObject(const EntityDescription& entity, const void* address) {
    const auto found = m_registrations.find(address);
    if (found == m_registrations.end() || !found->second.primaryKey || found->second.pendingDelete)
        return;
    const std::shared_ptr<void> object = found->second.object.lock();
    if (object && !readBack(found->second, object.get()))
        throw ModelStoreError(ModelStoreError::Code::conflict,
                              entity.name() + QStringLiteral(" row was deleted elsewhere"));
}

void ModelContext::refreshAll() {
    rollback();
    for (auto it = m_registrations.begin(); it != m_registrations.end();) {
        Registration& registration = it->second;
        const std::shared_ptr<void> object = registration.object.lock();
        if (!object || !registration.primaryKey || readBack(registration, object.get())) {
            ++it;
            continue;
        }
        m_byKey.remove(keyOf(registration.entity, *registration.primaryKey));
        it = m_registrations.erase(it);
    }
}

bool ModelContext::readBack(Registration& registration, void* object) {
    const EntityDescription& entity = *registration.entity;
    const QString sql = QStringLiteral("SELECT Z_OPT, ") + entity.columnList() + QStringLiteral(" FROM ") +
                        quoted(entity.tableName()) + QStringLiteral(" WHERE Z_PK = ?");
    try {
        SQLite::Statement& statement = connection(entity).prepare(sql);
        const StatementReset reset{statement};
        StoreConnection::bind(statement, 1, *registration.primaryKey);
        if (!statement.executeStep())
            return false;
        registration.version = statement.getColumn(0).getInt64();
        for (qsizetype i = 0; i < entity.attributes().size(); ++i)
            entity.setStoredValue(object, i, StoreConnection::columnValue(statement, int(i + 1)));
        registration.snapshot = currentValues(registration, object);
        return true;
    } catch (const SQLite::Exception& error) {
        throw storeError(error, ModelStoreError::Code::queryFailed);
    }
}

void ModelContext::rollback() {
    for (auto it = m_registrations.begin(); it != m_registrations.end();) {
        Registration& registration = it->second;
        if (registration.pendingInsert) {
            it = m_registrations.erase(it);
            continue;
        }
        registration.pendingDelete = false;
        if (auto object = registration.object.lock()) {
            for (qsizetype i = 0; i < registration.snapshot.size(); ++i)
                registration.entity->setStoredValue(object.get(), i, registration.snapshot[i]);
        }
        ++it;
    }
    releaseUnchanged();
}

bool ModelContext::runTransaction(const EntityDescription& entity, const std::function<bool()>& body) {
    StoreConnection& store = connection(entity);
    // The saves inside are taken back with the transaction; what they recorded as stored is forgotten,
    // and so is their notice, which is only posted once the transaction has committed.
    const auto forget = [this] {
        m_registrations.clear();
        m_byKey.clear();
        m_transactionNotice.reset();
    };
    ModelSaveNotice& notice = m_transactionNotice.emplace();
    notice.container = m_container;
    try {
        SQLite::Transaction transaction(store.database(), SQLite::TransactionBehavior::IMMEDIATE);
        bool committed = false;
        try {
            committed = body();
        } catch (...) {
            forget();
            throw;
        }
        if (!committed) {
            forget();
            return false;
        }
        transaction.commit();
        const ModelSaveNotice saved = std::move(*m_transactionNotice);
        m_transactionNotice.reset();
        if (!saved.changesByEntity.isEmpty())
            ModelSaveNotifier::shared().post(saved);
        return true;
    } catch (const SQLite::Exception& error) {
        forget();
        throw storeError(error, ModelStoreError::Code::saveFailed, &store);
    }
}

std::optional<qint64> ModelContext::persistentIdentifier(const void* model) const {
    const auto it = m_registrations.find(model);
    if (it == m_registrations.end())
        return std::nullopt;
    return it->second.primaryKey;
}

} // namespace OrvoKeyboard
