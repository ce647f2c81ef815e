#include <Shared/Persistence/ModelStoreError.h>

#include <QCoreApplication>

#include <sqlite3.h>

namespace OrvoKeyboard {

QString ModelStoreError::errorDescription() const {
    switch (m_code) {
    case Code::openFailed:
        return QCoreApplication::translate("OrvoKeyboard", "Your data could not be opened.");
    case Code::conflict:
        return QCoreApplication::translate(
            "OrvoKeyboard", "Your data was changed elsewhere at the same time. Please try again.");
    default:
        return QCoreApplication::translate("OrvoKeyboard", "Your data could not be saved or read.");
    }
}

std::optional<CommonKit::StorageFault> ModelStoreError::storageFault() const {
    // The primary code, also of an extended one.
    switch (m_sqliteCode & 0xff) {
    case SQLITE_FULL:
        return CommonKit::StorageFault::full;
    case SQLITE_READONLY:
        // The file takes no writes, or its folder no journal, which SQLite says only of EACCES; the other
        // extended codes are no fault of the disk. No system error is renewed for these.
        if (m_sqliteCode == SQLITE_READONLY_DIRECTORY)
            return CommonKit::StorageFault::denied;
        if (m_sqliteCode != SQLITE_READONLY)
            return std::nullopt;
        return CommonKit::StorageFault::readOnly;
    case SQLITE_IOERR:
    case SQLITE_CANTOPEN:
        // A write or a journal's creation that the disk refused.
        return CommonKit::storageFaultOfSystemError(m_systemError);
    default:
        return std::nullopt;
    }
}

QString ModelStoreError::technicalDescription() const {
    static const char* const names[] = {"openFailed", "queryFailed",         "saveFailed",
                                        "conflict",   "constraintViolation", "unknownAttribute"};
    return QStringLiteral("%1(code=%2, errno=%3): %4")
        .arg(QLatin1String(names[int(m_code)]))
        .arg(m_sqliteCode)
        .arg(m_systemError)
        .arg(m_message);
}

} // namespace OrvoKeyboard
