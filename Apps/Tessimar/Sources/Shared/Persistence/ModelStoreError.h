#pragma once

#include <CommonKit/Error.h>
#include <CommonKit/StorageFault.h>

#include <QString>

#include <optional>

namespace OrvoKeyboard {

// A failure of the persistent store: opening a store file, a query, or a save. The SQLite result code (the
// extended one where SQLite gave it), the system error behind it and the message are kept for logs.
class ModelStoreError : public CommonKit::Error {
public:
    enum class Code {
        openFailed,
        queryFailed,
        saveFailed,
        // Another context or process changed or deleted a row this save was about to update.
        conflict,
        // A unique attribute would hold the same value twice.
        constraintViolation,
        // A predicate or sort names an attribute the model does not have.
        unknownAttribute,
    };

    ModelStoreError(Code code, QString message, int sqliteCode = 0, int systemError = 0)
        : m_code(code)
        , m_message(std::move(message))
        , m_sqliteCode(sqliteCode)
        , m_systemError(systemError) {}

    Code code() const { return m_code; }
    QString message() const { return m_message; }
    int sqliteCode() const { return m_sqliteCode; }
    // The errno of the file operation that failed (sqlite3_system_errno) at an I/O error or a file that
    // could not be opened; 0 for other failures, or when none was known.
    int systemError() const { return m_systemError; }
    // The store's disk is full (SQLITE_FULL, or an I/O error of ENOSPC or EDQUOT), read-only (a plain
    // SQLITE_READONLY, or an I/O error of EROFS) or the user may not write there (a folder that takes no
    // journal, or an I/O error of EACCES or EPERM); nothing for other failures, among them the read-only
    // codes that name a lock, a recovery, a hot journal or a moved file rather than the disk.
    std::optional<CommonKit::StorageFault> storageFault() const;

    QString errorDescription() const override;
    QString technicalDescription() const override;

private:
    Code m_code;
    QString m_message;
    int m_sqliteCode;
    int m_systemError;
};

} // namespace OrvoKeyboard
