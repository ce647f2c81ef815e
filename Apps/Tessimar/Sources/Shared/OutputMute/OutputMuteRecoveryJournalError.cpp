#include "OutputMuteRecoveryJournalError.h"

namespace OrvoKeyboardHelper {

OutputMuteRecoveryJournalError OutputMuteRecoveryJournalError::systemCall(QString operation, int code) {
    OutputMuteRecoveryJournalError error(Code::systemCall);
    error.m_operation = std::move(operation);
    error.m_systemErrorCode = code;
    return error;
}

OutputMuteRecoveryJournalError OutputMuteRecoveryJournalError::unwritableOnStorageFault() const {
    if (m_code != Code::systemCall || !CommonKit::storageFaultOfSystemError(m_systemErrorCode))
        return *this;
    OutputMuteRecoveryJournalError error = *this;
    error.m_code = Code::unwritable;
    return error;
}

std::optional<CommonKit::StorageFault> OutputMuteRecoveryJournalError::storageFault() const {
    return m_code == Code::unwritable ? CommonKit::storageFaultOfSystemError(m_systemErrorCode)
                                      : std::nullopt;
}

QString OutputMuteRecoveryJournalError::errorDescription() const {
    return QStringLiteral("The record of muted audio outputs could not be updated.");
}

QString OutputMuteRecoveryJournalError::technicalDescription() const {
    switch (m_code) {
    case Code::entryLimitExceeded:
        return QStringLiteral("entry_limit_exceeded count=%1").arg(m_count);
    case Code::documentTooLarge:
        return QStringLiteral("document_too_large bytes=%1").arg(m_count);
    case Code::systemCall:
        return QStringLiteral("system_call operation=%1 errno=%2").arg(m_operation).arg(m_systemErrorCode);
    case Code::applicationSupportUnavailable:
        return QStringLiteral("application_support_unavailable");
    case Code::insecureDirectory:
        return QStringLiteral("insecure_directory");
    case Code::invalidEntry:
        return QStringLiteral("invalid_entry");
    case Code::protectedCaptureBlocked:
        return QStringLiteral("protected_capture_blocked");
    case Code::unwritable:
        return QStringLiteral("unwritable operation=%1 errno=%2").arg(m_operation).arg(m_systemErrorCode);
    }
    return {};
}

} // namespace OrvoKeyboardHelper
