#include <Shared/Config/AppConfig.h>

#include <QDesktopServices>

#include <MainApp/Views/Login/LoginSupportMail.h>

namespace OrvoKeyboard::LoginSupportMail {

void send(const QString& body) {
    if (const std::optional<QUrl> mail = AppConfig::feedbackMailtoURL(body);
        mail && QDesktopServices::openUrl(*mail))
        return;
    QDesktopServices::openUrl(AppConfig::supportURL());
}

} // namespace OrvoKeyboard::LoginSupportMail
