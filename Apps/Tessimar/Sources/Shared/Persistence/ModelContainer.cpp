#include <CommonKit/LogKit.h>
#include <CommonKit/PrivateFiles.h>
#include <Shared/Persistence/ModelContainer.h>
#include <Shared/Persistence/ModelStoreError.h>
#include <Shared/Persistence/StoreConnection.h>

#include <QFileInfo>
#include <QSet>
#include <QStringList>
#include <QUuid>

#include <SQLiteCpp/Exception.h>
#include <SQLiteCpp/Transaction.h>
#include <sqlite3.h>

namespace OrvoKeyboard {
namespace {

const CommonKit::LogCategory modelContainerLog{QStringLiteral("DatabaseMigration")};

QString sqlType(AttributeType type) {
    switch (type) {
    case AttributeType::text:
    case AttributeType::textList:
        return QStringLiteral("VARCHAR");
    case AttributeType::integer:
    case AttributeType::boolean:
        return QStringLiteral("INTEGER");
    case AttributeType::real:
        return QStringLiteral("FLOAT");
    case AttributeType::date:
        return QStringLiteral("TIMESTAMP");
    case AttributeType::uuid:
        return QStringLiteral("BLOB");
    }
    return QStringLiteral("VARCHAR");
}

QString quotedName(const QString& identifier) {
    return QLatin1Char('"') + QString(identifier).replace(QLatin1Char('"'), QStringLiteral("\"\"")) +
           QLatin1Char('"');
}

void createOrAdaptTable(StoreConnection& connection, const EntityDescription& entity) {
    SQLite::Database& database = connection.database();
    QStringList columns{QStringLiteral("Z_PK INTEGER PRIMARY KEY"), QStringLiteral("Z_ENT INTEGER"),
                        QStringLiteral("Z_OPT INTEGER")};
    for (const AttributeDescription& attribute : entity.attributes())
        columns.append(attribute.columnName() + QLatin1Char(' ') + sqlType(attribute.type));
    database.exec((QStringLiteral("CREATE TABLE IF NOT EXISTS ") + quotedName(entity.tableName()) +
                   QStringLiteral(" (") + columns.join(QStringLiteral(", ")) + QStringLiteral(")"))
                      .toStdString());

    // Stores written before an attribute existed get its column; their rows read it as absent.
    QSet<QString> existing;
    SQLite::Statement info(
        database, (QStringLiteral("PRAGMA table_info(") + quotedName(entity.tableName()) + QLatin1Char(')'))
                      .toStdString());
    while (info.executeStep())
        existing.insert(QString::fromUtf8(info.getColumn(1).getText()).toUpper());
    for (const AttributeDescription& attribute : entity.attributes()) {
        if (!existing.contains(attribute.columnName()))
            database.exec((QStringLiteral("ALTER TABLE ") + quotedName(entity.tableName()) +
                           QStringLiteral(" ADD COLUMN ") + attribute.columnName() + QLatin1Char(' ') +
                           sqlType(attribute.type))
                              .toStdString());
    }

    for (const AttributeDescription& attribute : entity.attributes()) {
        if (!attribute.isUnique && !attribute.isIndexed)
            continue;
        const QString index = QStringLiteral("Z_") + entity.name().toUpper() + QLatin1Char('_') +
                              attribute.name.toUpper() +
                              (attribute.isUnique ? QStringLiteral("_UNIQUE") : QString());
        const QString statement =
            QStringLiteral("CREATE ") + (attribute.isUnique ? QStringLiteral("UNIQUE ") : QString()) +
            QStringLiteral("INDEX IF NOT EXISTS ") + quotedName(index) + QStringLiteral(" ON ") +
            quotedName(entity.tableName()) + QStringLiteral(" (") + attribute.columnName() + QLatin1Char(')');
        try {
            database.exec(statement.toStdString());
        } catch (const SQLite::Exception& error) {
            // Rows an older version wrote twice must stay readable; the store then does without the
            // uniqueness check rather than refusing to open.
            if ((error.getErrorCode() & 0xff) != SQLITE_CONSTRAINT)
                throw;
            CommonKit::logWarning(QStringLiteral("Duplicate values keep ") + entity.name() +
                                      QLatin1Char('.') + attribute.name +
                                      QStringLiteral(" from being enforced as unique"),
                                  modelContainerLog);
        }
    }
}

} // namespace

std::shared_ptr<ModelContainer> ModelContainer::open(ModelSchema schema,
                                                     QList<ModelConfiguration> configurations) {
    std::shared_ptr<ModelContainer> container(
        new ModelContainer(std::move(schema), std::move(configurations)));
    for (qsizetype i = 0; i < container->m_configurations.size(); ++i)
        container->prepareStore(i);
    return container;
}

ModelContainer::ModelContainer(ModelSchema schema, QList<ModelConfiguration> configurations)
    : m_schema(std::move(schema))
    , m_configurations(std::move(configurations))
    , m_idle(std::size_t(m_configurations.size())) {
    for (const ModelConfiguration& configuration : m_configurations) {
        m_locations.append(configuration.isStoredInMemoryOnly
                               ? QStringLiteral("file:orvo-memory-%1?mode=memory&cache=shared")
                                     .arg(QUuid::createUuid().toString(QUuid::Id128))
                               : configuration.path);
    }
}

ModelContainer::~ModelContainer() = default;

void ModelContainer::prepareStore(qsizetype index) {
    const ModelConfiguration& configuration = m_configurations[index];
    try {
        if (!configuration.isStoredInMemoryOnly) {
            const QFileInfo file(configuration.path);
            if (!CommonKit::PrivateFiles::ensurePrivateDirectory(file.absolutePath()))
                throw ModelStoreError(ModelStoreError::Code::openFailed,
                                      QStringLiteral("cannot create the store folder for ") +
                                          configuration.name);
            // SQLite gives its sidecar files the main file's mode, so the main file is made owner-only first.
            if (!file.exists() && !CommonKit::PrivateFiles::createPrivateFile(configuration.path))
                throw ModelStoreError(ModelStoreError::Code::openFailed,
                                      QStringLiteral("cannot create the store file for ") +
                                          configuration.name);
            CommonKit::PrivateFiles::restrictToOwner(configuration.path);
        }
        auto connection = std::make_unique<StoreConnection>(
            m_locations[index], configuration.isStoredInMemoryOnly, !configuration.isStoredInMemoryOnly);
        if (!configuration.isStoredInMemoryOnly)
            connection->database().exec("PRAGMA journal_mode=WAL");
        SQLite::Transaction transaction(connection->database(), SQLite::TransactionBehavior::IMMEDIATE);
        for (const EntityDescription* entity : configuration.schema.entities)
            createOrAdaptTable(*connection, *entity);
        transaction.commit();
        if (configuration.isStoredInMemoryOnly)
            m_memoryKeepAlive.push_back(std::move(connection));
    } catch (const SQLite::Exception& error) {
        throw ModelStoreError(ModelStoreError::Code::openFailed,
                              configuration.name + QStringLiteral(" store: ") +
                                  QString::fromUtf8(error.what()),
                              error.getErrorCode());
    }
}

bool ModelContainer::isStoredInMemoryOnly() const {
    for (const ModelConfiguration& configuration : m_configurations) {
        if (!configuration.isStoredInMemoryOnly)
            return false;
    }
    return true;
}

qsizetype ModelContainer::configurationIndex(const EntityDescription& entity) const {
    for (qsizetype i = 0; i < m_configurations.size(); ++i) {
        if (m_configurations[i].schema.contains(entity))
            return i;
    }
    throw ModelStoreError(ModelStoreError::Code::queryFailed,
                          QStringLiteral("no store keeps ") + entity.name());
}

qint64 ModelContainer::entityNumber(const EntityDescription& entity) const {
    return m_schema.entities.indexOf(&entity) + 1;
}

std::unique_ptr<StoreConnection> ModelContainer::connect(qsizetype index) const {
    {
        std::lock_guard lock(m_idleLock);
        auto& idle = m_idle[std::size_t(index)];
        while (!idle.empty()) {
            std::unique_ptr<StoreConnection> connection = std::move(idle.back());
            idle.pop_back();
            // A fresh context reads the store that is at the path now.
            if (connection->opensTheFileAtItsPath())
                return connection;
        }
    }
    try {
        return std::make_unique<StoreConnection>(m_locations[index],
                                                 m_configurations[index].isStoredInMemoryOnly, false);
    } catch (const SQLite::Exception& error) {
        throw ModelStoreError(ModelStoreError::Code::openFailed, QString::fromUtf8(error.what()),
                              error.getErrorCode());
    }
}

void ModelContainer::giveBack(qsizetype index, std::unique_ptr<StoreConnection> connection) const noexcept {
    constexpr std::size_t maximumIdle = 4;
    if (!connection || !connection->settleForReuse())
        return;
    std::lock_guard lock(m_idleLock);
    auto& idle = m_idle[std::size_t(index)];
    if (idle.size() < maximumIdle)
        idle.push_back(std::move(connection));
}

} // namespace OrvoKeyboard
