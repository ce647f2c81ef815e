#include <CommonAuth/PlatformCredentialCoordinationError.h>
#include <CommonAuth/PlatformCredentialMutationCoordinator.h>

#include <QCoreApplication>

#include <utility>

namespace CommonAuth {

PlatformCredentialCoordinationError::PlatformCredentialCoordinationError(QString cause)
    : m_cause(std::move(cause)) {}

QString PlatformCredentialCoordinationError::errorDescription() const {
    return QCoreApplication::translate("CommonAuth", "Your sign-in could not be updated right now.");
}

QString PlatformCredentialCoordinationError::technicalDescription() const {
    return QStringLiteral("credential lock unavailable") +
           (m_cause.isEmpty() ? QString() : QStringLiteral(": ") + m_cause);
}

CommonKit::FileLock PlatformCredentialMutationCoordinator::acquireFileLock(const QString& path) {
    try {
        return std::move(*CommonKit::FileLock::acquire(path));
    } catch (const CommonKit::FileLockError& error) {
        throw PlatformCredentialCoordinationError(error.technicalDescription());
    }
}

} // namespace CommonAuth
