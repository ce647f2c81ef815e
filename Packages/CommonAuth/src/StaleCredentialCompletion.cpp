#include <CommonAuth/StaleCredentialCompletion.h>

#include <QCoreApplication>

namespace CommonAuth {

QString StaleCredentialCompletion::errorDescription() const {
    return QCoreApplication::translate("CommonAuth", "error.auth.tokenExpired");
}

QString StaleCredentialCompletion::technicalDescription() const {
    return QStringLiteral("The platform credential changed while the operation was running.");
}

} // namespace CommonAuth
