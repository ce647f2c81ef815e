#pragma once

#include <CommonKit/Error.h>
#include <CommonKit/StorageFault.h>

#include <QString>

#include <optional>

namespace OrvoKeyboardHelper {

// Why the output-mute recovery journal refused or failed a read or a write.
class OutputMuteRecoveryJournalError : public CommonKit::Error {
public:
    enum class Code {
        entryLimitExceeded,            // count: entries the write would store
        documentTooLarge,              // count: encoded bytes
        systemCall,                    // operation and errno of a failed file-system step
        applicationSupportUnavailable, // no per-user data folder
        insecureDirectory,             // the journal folder is not a real folder
        invalidEntry,
        protectedCaptureBlocked, // unresolved evidence blocks every new obligation
        // The disk is full or read-only (operation and errno of the step that found it): the journal was
        // left as it was.
        unwritable,
    };

    explicit OutputMuteRecoveryJournalError(Code code, qint64 count = 0)
        : m_code(code)
        , m_count(count) {}
    static OutputMuteRecoveryJournalError systemCall(QString operation, int code);
    // unwritable in place of a system-call failure that found the disk full or read-only; any other error
    // as it is.
    OutputMuteRecoveryJournalError unwritableOnStorageFault() const;

    Code code() const { return m_code; }
    qint64 count() const { return m_count; }
    QString operation() const { return m_operation; }
    int systemErrorCode() const { return m_systemErrorCode; }
    // Only for unwritable.
    std::optional<CommonKit::StorageFault> storageFault() const;

    bool operator==(const OutputMuteRecoveryJournalError& other) const {
        return m_code == other.m_code && m_count == other.m_count && m_operation == other.m_operation &&
               m_systemErrorCode == other.m_systemErrorCode;
    }

    QString errorDescription() const override;
    QString technicalDescription() const override;
    int errorCode() const override { return int(m_code); }

private:
    Code m_code;
    qint64 m_count = 0;
    QString m_operation;
    int m_systemErrorCode = 0;
};

} // namespace OrvoKeyboardHelper
