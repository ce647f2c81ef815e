#pragma once

#include <QByteArray>
#include <QString>
#include <QVariant>

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <memory>
#include <optional>
#include <string>
#include <sys/types.h>
#include <unordered_map>

namespace OrvoKeyboard {

// One SQLite connection of the store with its prepared statements kept for reuse. Connections wait up
// to a few seconds for a lock the other program holds, and offer the Unicode-aware "orvo_contains"
// (ignoring case) and "orvo_contains_folded" (ignoring case and diacritics) functions that text
// predicates use. Owned and used by one thread.
class StoreConnection {
public:
    // Throws SQLite::Exception when the database cannot be opened.
    StoreConnection(const QString& location, bool inMemory, bool create);

    SQLite::Database& database() { return *m_database; }
    // A reset statement for `sql`, prepared once per connection.
    SQLite::Statement& prepare(const QString& sql);

    // Ends what a user of the connection left running (a statement stepped part-way keeps its read
    // snapshot) and answers whether the connection is free of any transaction, so another user can take
    // it over.
    bool settleForReuse() noexcept;
    // Whether the store's path still names the file this connection opened (always for a store in
    // memory): a file moved, deleted or replaced since is no longer the store there.
    bool opensTheFileAtItsPath() const noexcept;

    static void bind(SQLite::Statement& statement, int index, const QVariant& value);
    // The column's value as qint64, double, QString or QByteArray; NULL gives an invalid QVariant.
    static QVariant columnValue(SQLite::Statement& statement, int index);

private:
    struct FileIdentity {
        dev_t device = 0;
        ino_t inode = 0;
    };
    static std::optional<FileIdentity> identityOf(const QByteArray& path) noexcept;

    QByteArray m_path; // empty for a store in memory
    std::optional<FileIdentity> m_file;
    std::unique_ptr<SQLite::Database> m_database;
    std::unordered_map<std::string, std::unique_ptr<SQLite::Statement>> m_statements;
};

} // namespace OrvoKeyboard
