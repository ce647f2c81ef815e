#include <Shared/Config/AppConfig.h>
#include <Shared/InterProcess/InterProcessChannel.h>

#include <QGuiApplication>

#include <MainApp/Views/Onboarding/OnboardingPermissions.h>
#include <MainApp/Views/Onboarding/Steps/MiddleMouseStepModel.h>
#include <MainApp/Views/Onboarding/Steps/ShortcutStepModel.h>

namespace OrvoKeyboard {

using TessimarCore::ShortcutConfiguration;

MiddleMouseStepModel::MiddleMouseStepModel(Collaborators collaborators, OnboardingPermissions& permissions,
                                           QObject* parent)
    : QObject(parent)
    , m_suiteName(collaborators.suiteName.isEmpty() ? AppConfig::appGroupId() : collaborators.suiteName)
    , m_channel(collaborators.channel)
    , m_permissions(&permissions)
    , m_shortcutConfig(ShortcutConfiguration::load(m_suiteName)) {
    connect(&permissions, &OnboardingPermissions::changed, this, &MiddleMouseStepModel::changed);
    if (qGuiApp)
        connect(qGuiApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
            if (state == Qt::ApplicationActive)
                applicationDidBecomeActive();
        });
}

bool MiddleMouseStepModel::accessibilityGranted() const {
    return m_permissions && m_permissions->accessibilityGranted();
}

void MiddleMouseStepModel::setMiddleMouseEnabled(bool enabled) {
    // Every other field keeps the value the store holds now.
    ShortcutConfiguration stored = ShortcutConfiguration::load(m_suiteName);
    stored.middleMouseHandsFreeEnabled = enabled;
    stored.save(m_suiteName);
    m_shortcutConfig = stored;
    Q_EMIT changed();
    if (m_channel)
        m_channel->post(AppConfig::commandNotification(), ShortcutStepModel::reloadCommand);
}

void MiddleMouseStepModel::appeared() {
    reload();
}

void MiddleMouseStepModel::applicationDidBecomeActive() {
    reload();
}

void MiddleMouseStepModel::requestAccessibility() {
    if (m_permissions)
        m_permissions->requestAccessibilityPermission();
}

void MiddleMouseStepModel::reload() {
    const ShortcutConfiguration loaded = ShortcutConfiguration::load(m_suiteName);
    if (loaded == m_shortcutConfig)
        return;
    m_shortcutConfig = loaded;
    Q_EMIT changed();
}

} // namespace OrvoKeyboard
