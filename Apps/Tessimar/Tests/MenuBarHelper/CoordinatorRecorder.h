#pragma once

#include <QList>
#include <QStringList>

#include <Services/KeyboardInputCoordinator.h>

// What a coordinator tells the rest of the helper: its callbacks as short texts ("modifierDown(Right Ctrl)",
// "fnKeyDown", "handsFreeStart(Right Ctrl+key(49), normal)", "handsFreeStop", "cancel", "middleMouseToggle")
// and the notifications it posts.
class CoordinatorRecorder {
public:
    struct Notification {
        QString name;
        std::optional<QString> object;
        std::optional<QVariantMap> userInfo;
    };

    explicit CoordinatorRecorder(OrvoKeyboardHelper::KeyboardInputCoordinator& coordinator);

    QStringList takeCalls() { return std::exchange(calls, {}); }
    QList<Notification> takeNotifications() { return std::exchange(notifications, {}); }
    // The objects of the notifications posted so far under `name`, taken.
    QStringList takeObjects(const QString& name);

    QStringList calls;
    QList<Notification> notifications;
};
