#include <Shared/Persistence/SearchTextFolding.h>
#include <Shared/Persistence/StoreConnection.h>

#include <QByteArray>
#include <QFile>

#include <sqlite3.h>
#include <sys/stat.h>

namespace OrvoKeyboard {
namespace {

constexpr int busyTimeoutMs = 10000;

QString argumentText(sqlite3_value* value) {
    return QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_value_text(value)),
                             sqlite3_value_bytes(value));
}

void containsFunction(sqlite3_context* context, int, sqlite3_value** arguments) {
    if (sqlite3_value_type(arguments[0]) == SQLITE_NULL || sqlite3_value_type(arguments[1]) == SQLITE_NULL) {
        sqlite3_result_int(context, 0);
        return;
    }
    sqlite3_result_int(
        context,
        argumentText(arguments[0]).contains(argumentText(arguments[1]), Qt::CaseInsensitive) ? 1 : 0);
}

// Like containsFunction, also ignoring diacritics. The folded search text is kept with the statement
// while its argument stays the same, so each row folds only its own text.
void foldedContainsFunction(sqlite3_context* context, int, sqlite3_value** arguments) {
    if (sqlite3_value_type(arguments[0]) == SQLITE_NULL || sqlite3_value_type(arguments[1]) == SQLITE_NULL) {
        sqlite3_result_int(context, 0);
        return;
    }
    // Rows are folded into one buffer per thread, which keeps its capacity from row to row.
    thread_local QString haystack;
    haystack.resize(0);
    SearchTextFolding::appendFoldedUtf8(reinterpret_cast<const char*>(sqlite3_value_text(arguments[0])),
                                        sqlite3_value_bytes(arguments[0]), haystack);
    if (const auto* cached = static_cast<const QString*>(sqlite3_get_auxdata(context, 1))) {
        sqlite3_result_int(context, haystack.contains(*cached) ? 1 : 0);
        return;
    }
    QString needle = SearchTextFolding::folded(argumentText(arguments[1]));
    sqlite3_result_int(context, haystack.contains(needle) ? 1 : 0);
    // SQLite may drop the copy at once, so handing it over is the last step.
    sqlite3_set_auxdata(context, 1, new QString(std::move(needle)),
                        [](void* folded) { delete static_cast<QString*>(folded); });
}

} // namespace

StoreConnection::StoreConnection(const QString& location, bool inMemory, bool create) {
    int flags = SQLite::OPEN_READWRITE;
    if (create || inMemory)
        flags |= SQLite::OPEN_CREATE;
    if (inMemory)
        flags |= SQLite::OPEN_URI;
    m_database = std::make_unique<SQLite::Database>(location.toStdString(), flags, busyTimeoutMs);
    if (!inMemory) {
        m_path = QFile::encodeName(location);
        m_file = identityOf(m_path);
    }
    sqlite3_create_function_v2(m_database->getHandle(), "orvo_contains", 2,
                               SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr, containsFunction, nullptr,
                               nullptr, nullptr);
    sqlite3_create_function_v2(m_database->getHandle(), "orvo_contains_folded", 2,
                               SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr, foldedContainsFunction, nullptr,
                               nullptr, nullptr);
}

SQLite::Statement& StoreConnection::prepare(const QString& sql) {
    const std::string key = sql.toStdString();
    auto it = m_statements.find(key);
    if (it == m_statements.end())
        it = m_statements.emplace(key, std::make_unique<SQLite::Statement>(*m_database, key)).first;
    SQLite::Statement& statement = *it->second;
    // Resetting reports the last run's error again; that error was thrown when the statement ran, and
    // throwing it now would fail every later use of the statement on this connection.
    statement.tryReset();
    statement.clearBindings();
    return statement;
}

std::optional<StoreConnection::FileIdentity> StoreConnection::identityOf(const QByteArray& path) noexcept {
    struct stat info {};
    if (::stat(path.constData(), &info) != 0)
        return std::nullopt;
    return FileIdentity{info.st_dev, info.st_ino};
}

bool StoreConnection::opensTheFileAtItsPath() const noexcept {
    if (m_path.isEmpty())
        return true;
    const auto now = identityOf(m_path);
    return m_file && now && now->device == m_file->device && now->inode == m_file->inode;
}

bool StoreConnection::settleForReuse() noexcept {
    sqlite3* const handle = m_database->getHandle();
    for (sqlite3_stmt* statement = sqlite3_next_stmt(handle, nullptr); statement;
         statement = sqlite3_next_stmt(handle, statement)) {
        if (sqlite3_stmt_busy(statement))
            sqlite3_reset(statement);
    }
    return sqlite3_get_autocommit(handle) != 0;
}

void StoreConnection::bind(SQLite::Statement& statement, int index, const QVariant& value) {
    if (!value.isValid() || value.isNull()) {
        statement.bind(index);
        return;
    }
    switch (value.typeId()) {
    case QMetaType::LongLong:
    case QMetaType::Int:
    case QMetaType::Bool:
        statement.bind(index, int64_t(value.toLongLong()));
        return;
    case QMetaType::Double:
        statement.bind(index, value.toDouble());
        return;
    case QMetaType::QByteArray: {
        const QByteArray bytes = value.toByteArray();
        statement.bind(index, bytes.constData(), int(bytes.size()));
        return;
    }
    default:
        statement.bind(index, value.toString().toStdString());
        return;
    }
}

QVariant StoreConnection::columnValue(SQLite::Statement& statement, int index) {
    const SQLite::Column column = statement.getColumn(index);
    switch (column.getType()) {
    case SQLITE_INTEGER:
        return qint64(column.getInt64());
    case SQLITE_FLOAT:
        return column.getDouble();
    case SQLITE_TEXT:
        return QString::fromUtf8(column.getText(), column.getBytes());
    case SQLITE_BLOB:
        return QByteArray(static_cast<const char*>(column.getBlob()), column.getBytes());
    default:
        return {};
    }
}

} // namespace OrvoKeyboard
