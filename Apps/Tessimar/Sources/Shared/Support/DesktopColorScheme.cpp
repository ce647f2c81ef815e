#include <CommonSettings/AppearanceState.h>
#include <Shared/Support/DesktopColorScheme.h>

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>

namespace OrvoKeyboard {

namespace {

// The portal wraps values in variants, sometimes twice.
QVariant unwrappedPortalValue(QVariant value) {
    while (value.canConvert<QDBusVariant>() && value.userType() == qMetaTypeId<QDBusVariant>())
        value = value.value<QDBusVariant>().variant();
    return value;
}

} // namespace

DesktopColorScheme::DesktopColorScheme(CommonSettings::AppearanceState& state, QDBusConnection connection,
                                       QObject* parent)
    : QObject(parent)
    , m_state(state)
    , m_connection(std::move(connection)) {}

void DesktopColorScheme::start() {
    if (!m_connection.isConnected()) {
        apply({});
        return;
    }
    m_connection.connect(portalService, portalPath, settingsInterface, QStringLiteral("SettingChanged"), this,
                         SLOT(settingChanged(QDBusMessage)));
    QDBusMessage read =
        QDBusMessage::createMethodCall(portalService, portalPath, settingsInterface, QStringLiteral("Read"));
    read.setArguments({appearanceNamespace, colorSchemeKey});
    // A desktop without the portal answers with an error at once; a hanging one is not waited for long.
    auto* watcher = new QDBusPendingCallWatcher(m_connection.asyncCall(read, 5'000), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* call) {
        call->deleteLater();
        const QDBusPendingReply<QDBusVariant> reply = *call;
        apply(reply.isError() ? QVariant() : QVariant::fromValue(reply.value()));
        m_answered = true;
        Q_EMIT answered();
    });
}

void DesktopColorScheme::settingChanged(const QDBusMessage& message) {
    const QVariantList arguments = message.arguments();
    if (arguments.size() == 3 && arguments[0].toString() == appearanceNamespace &&
        arguments[1].toString() == colorSchemeKey)
        apply(arguments[2]);
}

void DesktopColorScheme::apply(const QVariant& value) {
    const QVariant scheme = unwrappedPortalValue(value);
    const bool dark = scheme.isValid() && scheme.toUInt() == 1;
    m_state.setDesktopScheme(dark ? CommonSettings::ColorScheme::dark : CommonSettings::ColorScheme::light);
}

} // namespace OrvoKeyboard
