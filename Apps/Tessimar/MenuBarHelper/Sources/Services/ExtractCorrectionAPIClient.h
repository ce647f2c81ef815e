#pragma once

#include <QUrl>

namespace CommonAuth {
class AuthClient;
}

namespace OrvoKeyboardHelper {

// The client of the correction-extraction service: the signed-in account and the address it would send
// correction batches to. Nothing submits batches yet, so it holds them and sends nothing.
class ExtractCorrectionAPIClient {
public:
    ExtractCorrectionAPIClient(CommonAuth::AuthClient& authClient, QUrl baseURL);

    CommonAuth::AuthClient& authClient() const { return m_authClient; }
    const QUrl& baseURL() const { return m_baseURL; }

private:
    CommonAuth::AuthClient& m_authClient;
    QUrl m_baseURL;
};

} // namespace OrvoKeyboardHelper
