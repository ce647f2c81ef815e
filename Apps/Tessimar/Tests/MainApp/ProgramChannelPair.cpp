#include "ProgramChannelPair.h"

#include <CommonKit/BundleInfo.h>

#include <QCoreApplication>
#include <QDBusConnection>

using OrvoKeyboard::InterProcessChannel;

namespace {

// Set before either channel names its bus name.
QDBusConnection connectionUnder(const QString& identityName, const QString& connection) {
    CommonKit::BundleInfo::setMain({QStringLiteral("org.orvokeyboard.tests.%1%2")
                                        .arg(identityName)
                                        .arg(QCoreApplication::applicationPid()),
                                    QStringLiteral("1.0.0"),
                                    QStringLiteral("1"),
                                    {}});
    return QDBusConnection::connectToBus(QDBusConnection::SessionBus, connection);
}

} // namespace

ProgramChannelPair::ProgramChannelPair(const QString& name)
    : mainProgram(InterProcessChannel::Role::mainApplication, connectionUnder(name, QStringLiteral("main")))
    , helper(InterProcessChannel::Role::helperApplication,
             QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("helper"))) {}
