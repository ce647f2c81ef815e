#include "ProgramChannels.h"

#include <QDBusConnection>

using OrvoKeyboard::InterProcessChannel;

namespace OrvoKeyboardHelper::Testing {

namespace {

QDBusConnection privateConnection(const QString& name) {
    return QDBusConnection::connectToBus(QDBusConnection::SessionBus, name);
}

} // namespace

ProgramChannels::ProgramChannels()
    : helper(InterProcessChannel::Role::helperApplication, privateConnection(QStringLiteral("helper")))
    , mainProgram(InterProcessChannel::Role::mainApplication, privateConnection(QStringLiteral("main"))) {
    QObject::connect(
        &mainProgram, &InterProcessChannel::received, &mainProgram,
        [this](const QString& name, const std::optional<QString>& object, const QVariantMap& info) {
            received.append({name, object, info});
        });
}

} // namespace OrvoKeyboardHelper::Testing
