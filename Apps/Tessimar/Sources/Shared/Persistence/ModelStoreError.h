#pragma once

#include <CommonKit/Error.h>
#include <CommonKit/StorageFault.h>

#include <QString>

#include <optional>

namespace OrvoKeyboard {

// A failure of the persistent store: opening a store file, a query, or a save. The SQLite result code and
// message are kept for logs.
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

    ModelStoreError(Code code, QString message, int sqliteCode = 0)
        : m_code(code)
        , m_message(std::move(message))
        , m_sqliteCode(sqliteCode) {}

    Code code() const { return m_code; }
    QString message() const { return m_message; }
    int sqliteCode() const { return m_sqliteCode; }
    // The store's disk is full (SQLITE_FULL) or read-only (SQLITE_READONLY); nothing for other failures.
    std::optional<CommonKit::StorageFault> storageFault() const;

    QString errorDescription() const override;
    QString technicalDescription() const override;

private:
    Code m_code;
    QString m_message;
    int m_sqliteCode;
};

} // namespace OrvoKeyboard
