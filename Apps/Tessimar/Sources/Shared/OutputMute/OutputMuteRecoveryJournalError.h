#pragma once

#include <CommonKit/Error.h>

#include <QString>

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
    };

    explicit OutputMuteRecoveryJournalError(Code code, qint64 count = 0)
        : m_code(code)
        , m_count(count) {}
    static OutputMuteRecoveryJournalError systemCall(QString operation, int code);

    Code code() const { return m_code; }
    qint64 count() const { return m_count; }
    QString operation() const { return m_operation; }
    int systemErrorCode() const { return m_systemErrorCode; }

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
