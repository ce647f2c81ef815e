#pragma once

#include <CommonKit/CancellationToken.h>
#include <CommonKit/Completion.h>

#include <QList>
#include <QStringList>

#include <Services/KeyboardInputCoordinator.h>
#include <memory>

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

// Lease sleeps the test ends by hand: each call waits until resolved (elapsed) or cancelled.
class ManualSleeps {
public:
    OrvoKeyboardHelper::KeyboardInputCoordinator::DetectionSleep function();
    // The sleeps neither run out nor cancelled.
    qsizetype waiting() const;
    // Lets every waiting sleep run out.
    void elapseAll();

private:
    std::shared_ptr<QList<std::shared_ptr<CommonKit::Completion<bool>>>> m_pending =
        std::make_shared<QList<std::shared_ptr<CommonKit::Completion<bool>>>>();
};
