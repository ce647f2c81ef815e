#include "ExtractCorrectionAPIClient.h"

namespace OrvoKeyboardHelper {

ExtractCorrectionAPIClient::ExtractCorrectionAPIClient(
    QNetworkAccessManager& session, CommonAuth::AuthClient& authClient, QUrl baseURL,
    CommonAuth::ResponseDetailCapabilityResolver& responseDetailCapabilityResolver)
    : m_session(session)
    , m_authClient(authClient)
    , m_baseURL(std::move(baseURL))
    , m_responseDetailCapabilityResolver(responseDetailCapabilityResolver) {}

} // namespace OrvoKeyboardHelper
