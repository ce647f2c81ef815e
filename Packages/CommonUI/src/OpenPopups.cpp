#include <CommonUI/OpenPopups.h>

#include <QVariant>

namespace CommonUI {

void OpenPopups::closeWithin(QObject* view) {
    if (!view)
        return;
    for (QObject* popup : view->findChildren<QObject*>()) {
        if (popup->inherits("QQuickPopup") && popup->property("visible").toBool())
            QMetaObject::invokeMethod(popup, "close");
    }
}

} // namespace CommonUI
