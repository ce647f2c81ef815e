#pragma once

#include <QUrl>

class QNetworkAccessManager;

namespace CommonAuth {
class AuthClient;
class ResponseDetailCapabilityResolver;
} // namespace CommonAuth

namespace OrvoKeyboardHelper {

// The client of the correction-extraction service: the network access, the signed-in account, the
// service's address (fixed when the client is made) and the response-detail negotiation a batch request
// would use. No batch is ever sent: queued corrections stay in the store.
class ExtractCorrectionAPIClient {
public:
    ExtractCorrectionAPIClient(
        QNetworkAccessManager& session, CommonAuth::AuthClient& authClient, QUrl baseURL,
        CommonAuth::ResponseDetailCapabilityResolver& responseDetailCapabilityResolver);

    QNetworkAccessManager& session() const { return m_session; }
    CommonAuth::AuthClient& authClient() const { return m_authClient; }
    const QUrl& baseURL() const { return m_baseURL; }
    CommonAuth::ResponseDetailCapabilityResolver& responseDetailCapabilityResolver() const {
        return m_responseDetailCapabilityResolver;
    }

private:
    QNetworkAccessManager& m_session;
    CommonAuth::AuthClient& m_authClient;
    QUrl m_baseURL;
    CommonAuth::ResponseDetailCapabilityResolver& m_responseDetailCapabilityResolver;
};

} // namespace OrvoKeyboardHelper
