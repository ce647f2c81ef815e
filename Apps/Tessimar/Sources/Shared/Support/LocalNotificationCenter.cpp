#include <Shared/Support/LocalNotificationCenter.h>

namespace OrvoKeyboard {

LocalNotificationCenter& LocalNotificationCenter::shared() {
    static LocalNotificationCenter center;
    return center;
}

LocalNotificationCenter::LocalNotificationCenter(QObject* parent)
    : QObject(parent) {}

void LocalNotificationCenter::post(const QString& name, const std::optional<QString>& object,
                                   const QVariantMap& userInfo) {
    Q_EMIT posted(Notification{name, object, userInfo});
}

QMetaObject::Connection LocalNotificationCenter::observe(const QString& name, const QObject* context,
                                                         Handler handler) {
    return connect(this, &LocalNotificationCenter::posted, context,
                   [name, handler = std::move(handler)](const Notification& notification) {
                       if (notification.name == name)
                           handler(notification);
                   });
}

} // namespace OrvoKeyboard
