#include <Shared/Statistics/SharedStatsMutationError.h>

#include <QCoreApplication>

#include <cstring>

namespace OrvoKeyboard {

QString SharedStatsMutationError::errorDescription() const {
    return QCoreApplication::translate("OrvoKeyboard", "Your usage statistics could not be updated.");
}

QString SharedStatsMutationError::technicalDescription() const {
    switch (m_code) {
    case Code::prepareLock:
        return QStringLiteral("prepareLock");
    case Code::openLock:
    case Code::acquireLock:
        return QStringLiteral("%1 errno=%2 (%3)")
            .arg(m_code == Code::openLock ? QLatin1String("openLock") : QLatin1String("acquireLock"))
            .arg(m_systemError)
            .arg(QString::fromLocal8Bit(std::strerror(m_systemError)));
    }
    return {};
}

} // namespace OrvoKeyboard
