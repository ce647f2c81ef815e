#pragma once

#include <Shared/Hosted/OrvoEchoAPIClientProtocol.h>

#include <QList>
#include <QUrl>

#include <functional>
#include <optional>

class QNetworkAccessManager;

namespace CommonAuth {
class AuthClient;
}

namespace OrvoKeyboard {

// The echo assistant's client: the network access and the accounts' client it would send with, and where
// its requests may go. Both are shared and outlive it.
class OrvoEchoAPIClient : public OrvoEchoAPIClientProtocol {
public:
    OrvoEchoAPIClient(QNetworkAccessManager& session, CommonAuth::AuthClient& authClient);
    ~OrvoEchoAPIClient() override;

    QNetworkAccessManager& session() const { return m_session; }
    CommonAuth::AuthClient& authClient() const { return m_authClient; }

    // The service's address; none by default.
    std::function<std::optional<QUrl>()> baseURLProvider = [] { return std::optional<QUrl>(); };
    // Addresses trusted and refused besides the default one; none by default.
    std::function<QList<QUrl>()> trustedBaseURLsProvider = [] { return QList<QUrl>(); };
    std::function<QList<QUrl>()> blockedBaseURLsProvider = [] { return QList<QUrl>(); };
    // Whether a trusted address may be plain HTTP.
    bool allowsInsecureTrustedBaseURLs = false;

private:
    QNetworkAccessManager& m_session;
    CommonAuth::AuthClient& m_authClient;
};

} // namespace OrvoKeyboard
