#include "StandInPortal.h"

#include <Shared/Support/DesktopColorScheme.h>

#include <QDBusMessage>
#include <QVariant>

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
