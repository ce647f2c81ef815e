#include <TessimarCore/Models/LocalizedStrings.h>

#include <QClipboard>
#include <QGuiApplication>

#include <MainApp/Views/Links/LinkOpenFailureViewModel.h>

namespace OrvoKeyboard {

namespace {

QString linkOpenFailureText(const char* key) {
    return TessimarCore::LocalizedStrings::localized(QLatin1String(key));
}

} // namespace

QString LinkOpenFailureViewModel::shownAddress(const QUrl& url) {
    if (url.scheme().compare(QLatin1String("mailto"), Qt::CaseInsensitive) == 0)
        return url.path(QUrl::FullyDecoded);
    return url.toDisplayString();
}

void LinkOpenFailureViewModel::show(const QUrl& url) {
    m_url = url;
    m_copied = false;
    Q_EMIT changed();
}

bool LinkOpenFailureViewModel::isMail() const {
    return m_url.scheme().compare(QLatin1String("mailto"), Qt::CaseInsensitive) == 0;
}

QString LinkOpenFailureViewModel::title() const {
    return linkOpenFailureText(isMail() ? "link.openFailed.mail.title" : "link.openFailed.web.title");
}

QString LinkOpenFailureViewModel::message() const {
    return linkOpenFailureText(isMail() ? "link.openFailed.mail.message" : "link.openFailed.web.message");
}

QString LinkOpenFailureViewModel::copyTitle() const {
    return linkOpenFailureText(m_copied ? "action.copied" : "action.copy");
}

QString LinkOpenFailureViewModel::closeTitle() const {
    return linkOpenFailureText("common.close");
}

void LinkOpenFailureViewModel::copy() {
    if (qGuiApp)
        QGuiApplication::clipboard()->setText(address());
    m_copied = true;
    Q_EMIT changed();
}

void LinkOpenFailureViewModel::close() {
    Q_EMIT closeRequested();
}

} // namespace OrvoKeyboard
