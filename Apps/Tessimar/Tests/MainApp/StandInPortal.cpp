#include "StandInPortal.h"

#include <QDBusMessage>
#include <QVariant>

#include <MainApp/Platform/DesktopColorScheme.h>

using OrvoKeyboard::DesktopColorScheme;

bool StandInPortal::serve(QDBusConnection& connection) {
    return connection.registerObject(DesktopColorScheme::portalPath, this, QDBusConnection::ExportAllSlots) &&
           connection.registerService(DesktopColorScheme::portalService);
}

void StandInPortal::switchTo(QDBusConnection& connection, uint value) {
    scheme = value;
    QDBusMessage changed =
        QDBusMessage::createSignal(DesktopColorScheme::portalPath, DesktopColorScheme::settingsInterface,
                                   QStringLiteral("SettingChanged"));
    changed.setArguments({DesktopColorScheme::appearanceNamespace, DesktopColorScheme::colorSchemeKey,
                          QVariant::fromValue(QDBusVariant(QVariant::fromValue(value)))});
    connection.send(changed);
}

QDBusVariant StandInPortal::Read(const QString&, const QString&) {
    return QDBusVariant(QVariant::fromValue(QDBusVariant(QVariant::fromValue(scheme))));
}
