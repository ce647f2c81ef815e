#pragma once

#include <QMetaObject>
#include <QObject>
#include <QString>
#include <QVariantMap>

#include <functional>
#include <optional>

namespace OrvoKeyboard {

// The notifications a program sends itself: one part tells the others without knowing them (the main
// program's history list hears "historyChanged" when the helper saved a dictation; its key-detection
// client asks the delegate for a helper recovery). They never leave the process; the other program is
// reached through InterProcessChannel. Delivered at once, in the posting call. Main thread only.
class LocalNotificationCenter : public QObject {
    Q_OBJECT

public:
    struct Notification {
        QString name;
        std::optional<QString> object;
        QVariantMap userInfo;
    };
    using Handler = std::function<void(const Notification&)>;

    static LocalNotificationCenter& shared();

    explicit LocalNotificationCenter(QObject* parent = nullptr);

    void post(const QString& name, const std::optional<QString>& object = std::nullopt,
              const QVariantMap& userInfo = {});
    // Calls `handler` for every notification named `name` until `context` is destroyed or the returned
    // connection is disconnected.
    QMetaObject::Connection observe(const QString& name, const QObject* context, Handler handler);

Q_SIGNALS:
    void posted(const OrvoKeyboard::LocalNotificationCenter::Notification& notification);
};

} // namespace OrvoKeyboard
