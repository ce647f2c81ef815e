#include <CommonKit/LogKit.h>
#include <Shared/Database/DatabaseMigrator.h>
#include <Shared/Database/SQLiteInspectionError.h>

#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include <sqlite3.h>

// Judging store files through SQLite itself, on private read-only connections, without the store layer.

namespace OrvoKeyboard {
namespace {

const CommonKit::LogCategory databaseMigratorInspectionLog{QStringLiteral("DatabaseMigration")};

// A read-only connection, closed on every path.
class ReadOnlyConnection {
public:
    explicit ReadOnlyConnection(const QString& path) {
        m_result =
            sqlite3_open_v2(QFile::encodeName(path).constData(), &m_handle, SQLITE_OPEN_READONLY, nullptr);
    }
    ~ReadOnlyConnection() { sqlite3_close_v2(m_handle); }
    ReadOnlyConnection(const ReadOnlyConnection&) = delete;
    ReadOnlyConnection& operator=(const ReadOnlyConnection&) = delete;

    bool isOpen() const { return m_result == SQLITE_OK; }
    // The connection handle, which may exist even when the open failed.
    sqlite3* handle() const { return m_handle; }
    QString errorMessage(const char* fallback) const {
        return m_handle ? QString::fromUtf8(sqlite3_errmsg(m_handle)) : QLatin1String(fallback);
    }

private:
    sqlite3* m_handle = nullptr;
    int m_result = SQLITE_ERROR;
};

// A prepared statement, finalised on every path.
class Query {
public:
    Query(sqlite3* database, const QString& sql) {
        const QByteArray text = sql.toUtf8();
        m_result = sqlite3_prepare_v2(database, text.constData(), int(text.size()), &m_statement, nullptr);
    }
    ~Query() { sqlite3_finalize(m_statement); }
    Query(const Query&) = delete;
    Query& operator=(const Query&) = delete;

    bool isPrepared() const { return m_result == SQLITE_OK && m_statement; }
    sqlite3_stmt* statement() const { return m_statement; }

private:
    sqlite3_stmt* m_statement = nullptr;
    int m_result = SQLITE_ERROR;
};

QString messageOf(sqlite3* database, const char* fallback = "unknown sqlite error") {
    return database ? QString::fromUtf8(sqlite3_errmsg(database)) : QLatin1String(fallback);
}

enum class InspectionStep { row, done };

InspectionStep inspectionStep(sqlite3_stmt* statement, sqlite3* database) {
    const int code = sqlite3_step(statement);
    if (code == SQLITE_ROW)
        return InspectionStep::row;
    if (code == SQLITE_DONE)
        return InspectionStep::done;
    throw SQLiteInspectionError(QStringLiteral("SQLite step failed (code=%1): ").arg(code) +
                                messageOf(database));
}

QString quotedIdentifier(const QString& name) {
    return QLatin1Char('"') + QString(name).replace(QLatin1Char('"'), QStringLiteral("\"\"")) +
           QLatin1Char('"');
}

bool tableExists(const QString& name, sqlite3* database) {
    Query query(database, QStringLiteral("SELECT 1 FROM sqlite_master WHERE type = 'table' AND upper(name) = "
                                         "upper(?1) LIMIT 1;"));
    const QByteArray text = name.toUtf8();
    if (!query.isPrepared() || sqlite3_bind_text(query.statement(), 1, text.constData(), int(text.size()),
                                                 SQLITE_TRANSIENT) != SQLITE_OK)
        throw SQLiteInspectionError(messageOf(database));
    return inspectionStep(query.statement(), database) == InspectionStep::row;
}

qint64 rowCountIfTableExists(const QString& name, sqlite3* database) {
    if (!tableExists(name, database))
        return 0;
    Query query(database,
                QStringLiteral("SELECT COUNT(*) FROM ") + quotedIdentifier(name) + QLatin1Char(';'));
    if (!query.isPrepared())
        throw SQLiteInspectionError(messageOf(database));
    if (inspectionStep(query.statement(), database) != InspectionStep::row)
        throw SQLiteInspectionError(messageOf(database));
    return sqlite3_column_int64(query.statement(), 0);
}

bool lifetimeStateHasUsage(sqlite3* database) {
    const QString table = QStringLiteral("ZLIFETIMESTATSSTATE");
    if (!tableExists(table, database))
        return false;
    Query info(database,
               QStringLiteral("PRAGMA table_info(") + quotedIdentifier(table) + QStringLiteral(");"));
    if (!info.isPrepared())
        throw SQLiteInspectionError(messageOf(database));
    static const QStringList bookkeeping{QStringLiteral("Z_PK"), QStringLiteral("Z_ENT"),
                                         QStringLiteral("Z_OPT"), QStringLiteral("ZKEY"),
                                         QStringLiteral("ZSCHEMAVERSION")};
    QStringList terms;
    while (inspectionStep(info.statement(), database) == InspectionStep::row) {
        const auto* name = reinterpret_cast<const char*>(sqlite3_column_text(info.statement(), 1));
        if (!name)
            continue;
        const QString column = QString::fromUtf8(name);
        if (bookkeeping.contains(column.toUpper()))
            continue;
        terms.append(QStringLiteral("COALESCE(") + quotedIdentifier(column) + QStringLiteral(", 0) <> 0"));
    }
    if (terms.isEmpty())
        return false;
    Query query(database, QStringLiteral("SELECT 1 FROM ") + quotedIdentifier(table) +
                              QStringLiteral(" WHERE ") + terms.join(QStringLiteral(" OR ")) +
                              QStringLiteral(" LIMIT 1;"));
    if (!query.isPrepared())
        throw SQLiteInspectionError(messageOf(database));
    return inspectionStep(query.statement(), database) == InspectionStep::row;
}

PersonalStoreFailure classifiedFailure(sqlite3* database, const QString& message) {
    const int code = database ? (sqlite3_extended_errcode(database) & 0xff) : SQLITE_ERROR;
    PersonalStoreFailure failure{message, PersonalStoreFailureCategory::unknown};
    const QString lowered = message.toLower();
    if (code == SQLITE_CORRUPT || code == SQLITE_NOTADB || lowered.contains(QLatin1String("malformed")) ||
        lowered.contains(QLatin1String("not a database")))
        failure.category = PersonalStoreFailureCategory::corruption;
    else if (code == SQLITE_PERM || code == SQLITE_BUSY || code == SQLITE_LOCKED || code == SQLITE_READONLY ||
             code == SQLITE_IOERR || code == SQLITE_CANTOPEN || code == SQLITE_AUTH)
        failure.category = PersonalStoreFailureCategory::noMutationOpenFailure;
    return failure;
}

PersonalStoreInspection unreadable(sqlite3* database, const QString& message) {
    return {PersonalStoreInspection::Unreadable{classifiedFailure(database, message)}};
}

} // namespace

PersonalStoreInspection DatabaseMigrator::inspectPersonalStore(const QString& path) {
    if (!QFileInfo::exists(path))
        return {PersonalStoreInspection::Missing{}};
    const ReadOnlyConnection connection(path);
    if (!connection.isOpen())
        return unreadable(connection.handle(), connection.errorMessage("unknown sqlite error"));
    sqlite3* database = connection.handle();
    const Query validation(database, QStringLiteral("SELECT\n  (SELECT COUNT(*) FROM ZTRANSCRIPTIONRECORD),\n"
                                                    "  (SELECT COUNT(*) FROM ZDICTIONARYENTRY),\n"
                                                    "  (SELECT COUNT(*) FROM ZDICTIONARYPROFILE);"));
    if (!validation.isPrepared())
        return unreadable(database, connection.errorMessage("failed to prepare validation query"));
    if (sqlite3_step(validation.statement()) != SQLITE_ROW)
        return unreadable(database, connection.errorMessage("validation query returned no rows"));
    PersonalStoreSnapshot snapshot;
    snapshot.transcriptionRecordCount = sqlite3_column_int64(validation.statement(), 0);
    snapshot.dictionaryEntryCount = sqlite3_column_int64(validation.statement(), 1);
    snapshot.dictionaryProfileCount = sqlite3_column_int64(validation.statement(), 2);
    try {
        snapshot.lifetimeStateHasUsage = lifetimeStateHasUsage(database);
        snapshot.pendingLifetimeMutationCount =
            rowCountIfTableExists(QStringLiteral("ZLIFETIMESTATSMUTATION"), database);
    } catch (const SQLiteInspectionError& error) {
        return unreadable(database,
                          QStringLiteral("lifetime stats validation failed: ") + error.errorDescription());
    }
    return {PersonalStoreInspection::Valid{snapshot}};
}

bool DatabaseMigrator::sqliteQuickCheckPasses(const QString& path) {
    if (!QFileInfo::exists(path))
        return false;
    const ReadOnlyConnection connection(path);
    if (!connection.isOpen())
        return false;
    const Query check(connection.handle(), QStringLiteral("PRAGMA quick_check;"));
    if (!check.isPrepared() || sqlite3_step(check.statement()) != SQLITE_ROW)
        return false;
    const auto* result = reinterpret_cast<const char*>(sqlite3_column_text(check.statement(), 0));
    return result && QByteArray(result) == "ok";
}

CacheStoreInspection DatabaseMigrator::inspectCacheStore(const QString& path) {
    if (!QFileInfo::exists(path))
        return {CacheStoreInspection::Kind::missing, {}};
    const ReadOnlyConnection connection(path);
    if (!connection.isOpen())
        return {CacheStoreInspection::Kind::unreadable, connection.errorMessage("unknown sqlite error")};
    const Query validation(connection.handle(), QStringLiteral("SELECT COUNT(*) FROM ZDICTIONARYPACKAGE;"));
    if (!validation.isPrepared())
        return {CacheStoreInspection::Kind::unreadable,
                connection.errorMessage("failed to prepare cache validation query")};
    if (sqlite3_step(validation.statement()) != SQLITE_ROW)
        return {CacheStoreInspection::Kind::unreadable,
                connection.errorMessage("cache validation query returned no rows")};
    return {CacheStoreInspection::Kind::valid, {}};
}

bool DatabaseMigrator::canOpenCacheStore(const QString& path) {
    const CacheStoreInspection inspection = inspectCacheStore(path);
    if (inspection.kind != CacheStoreInspection::Kind::unreadable)
        return true;
    CommonKit::logError(QStringLiteral("Cache store open failed: ") + inspection.message,
                        databaseMigratorInspectionLog);
    return false;
}

} // namespace OrvoKeyboard
