#include <Shared/Config/AppConfig.h>

#include <MainApp/Views/Links/LinkOpener.h>
#include <MainApp/Views/Login/LoginSupportMail.h>

namespace OrvoKeyboard::LoginSupportMail {

void send(const QString& body) {
    QList<QUrl> addresses;
    if (const std::optional<QUrl> mail = AppConfig::feedbackMailtoURL(body))
        addresses.append(*mail);
    addresses.append(AppConfig::supportURL());
    LinkOpener::shared().openFirst(std::move(addresses));
}

} // namespace OrvoKeyboard::LoginSupportMail
