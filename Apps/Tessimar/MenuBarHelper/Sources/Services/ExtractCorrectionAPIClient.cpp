#include "ExtractCorrectionAPIClient.h"

namespace OrvoKeyboardHelper {

ExtractCorrectionAPIClient::ExtractCorrectionAPIClient(CommonAuth::AuthClient& authClient, QUrl baseURL)
    : m_authClient(authClient)
    , m_baseURL(std::move(baseURL)) {}

} // namespace OrvoKeyboardHelper
