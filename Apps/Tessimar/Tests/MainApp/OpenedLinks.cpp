#include "OpenedLinks.h"

#include <QDesktopServices>

namespace {

const QStringList openedLinksSchemes{QStringLiteral("https"), QStringLiteral("mailto")};

} // namespace

OpenedLinks::OpenedLinks() {
    for (const QString& scheme : openedLinksSchemes)
        QDesktopServices::setUrlHandler(scheme, this, "open");
}

OpenedLinks::~OpenedLinks() {
    for (const QString& scheme : openedLinksSchemes)
        QDesktopServices::unsetUrlHandler(scheme);
}

void OpenedLinks::open(const QUrl& url) {
    urls.append(url);
}
