#include <Shared/Hosted/OrvoEchoAPIClient.h>

namespace OrvoKeyboard {

OrvoEchoAPIClientProtocol::~OrvoEchoAPIClientProtocol() = default;

OrvoEchoAPIClient::OrvoEchoAPIClient(QNetworkAccessManager& session, CommonAuth::AuthClient& authClient)
    : m_session(session)
    , m_authClient(authClient) {}

OrvoEchoAPIClient::~OrvoEchoAPIClient() = default;

} // namespace OrvoKeyboard
