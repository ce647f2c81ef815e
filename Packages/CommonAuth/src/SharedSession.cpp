#include <CommonAuth/SharedSession.h>

#include <QCoreApplication>

namespace CommonAuth {

QNetworkAccessManager& sharedSession() {
    static auto* session = new QNetworkAccessManager(QCoreApplication::instance());
    return *session;
}

} // namespace CommonAuth
