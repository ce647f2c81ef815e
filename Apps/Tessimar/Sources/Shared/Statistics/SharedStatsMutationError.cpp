#include <Shared/Statistics/SharedStatsMutationError.h>

#include <QCoreApplication>

#include <cstring>

namespace OrvoKeyboard {

QString SharedStatsMutationError::errorDescription() const {
    switch (m_code) {
    case Code::prepareLock:
        return QCoreApplication::translate("OrvoKeyboard", "Unable to prepare stats lock: %1")
            .arg(QString::fromLocal8Bit(std::strerror(m_systemError)));
    case Code::openLock:
        return QCoreApplication::translate("OrvoKeyboard", "Unable to open stats lock (errno=%1)")
            .arg(m_systemError);
    case Code::acquireLock:
        return QCoreApplication::translate("OrvoKeyboard", "Unable to acquire stats lock (errno=%1)")
            .arg(m_systemError);
    }
    return {};
}

QString SharedStatsMutationError::technicalDescription() const {
    static const char* const codeNames[] = {"prepareLock", "openLock", "acquireLock"};
    return QStringLiteral("%1 errno=%2 (%3)")
        .arg(QLatin1String(codeNames[int(m_code)]))
        .arg(m_systemError)
        .arg(QString::fromLocal8Bit(std::strerror(m_systemError)));
}

} // namespace OrvoKeyboard
