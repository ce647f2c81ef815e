#include "CoordinatorRecorder.h"

using namespace OrvoKeyboardHelper;

CoordinatorRecorder::CoordinatorRecorder(KeyboardInputCoordinator& coordinator) {
    coordinator.setOnModifierDown([this](const TessimarCore::KeyboardShortcut& shortcut) {
        calls.append(QStringLiteral("modifierDown(%1)").arg(shortcut.description()));
    });
    coordinator.setOnModifierUp([this](const TessimarCore::KeyboardShortcut& shortcut) {
        calls.append(QStringLiteral("modifierUp(%1)").arg(shortcut.description()));
    });
    coordinator.setOnFnKeyDown([this] { calls.append(QStringLiteral("fnKeyDown")); });
    coordinator.setOnFnKeyUp([this] { calls.append(QStringLiteral("fnKeyUp")); });
    coordinator.setOnHandsFreeStart(
        [this](const TessimarCore::KeyboardShortcut& shortcut, TessimarCore::HandsFreeVariant variant) {
            calls.append(
                QStringLiteral("handsFreeStart(%1, %2)").arg(shortcut.description(), variant.rawValue()));
        });
    coordinator.setOnHandsFreeStop([this] { calls.append(QStringLiteral("handsFreeStop")); });
    coordinator.setOnCancelRequested([this] { calls.append(QStringLiteral("cancel")); });
    coordinator.setOnMiddleMouseToggle([this] { calls.append(QStringLiteral("middleMouseToggle")); });
    coordinator.setDetectionNotificationPoster([this](const QString& name,
                                                      const std::optional<QString>& object,
                                                      const std::optional<QVariantMap>& info) {
        notifications.append({name, object, info});
    });
}

QStringList CoordinatorRecorder::takeObjects(const QString& name) {
    QStringList objects;
    for (qsizetype i = 0; i < notifications.size();) {
        if (notifications[i].name == name) {
            objects.append(notifications[i].object.value_or(QStringLiteral("<none>")));
            notifications.removeAt(i);
        } else {
            ++i;
        }
    }
    return objects;
}
