#include <CommonKit/LogKit.h>
#include <Shared/Config/AppConfig.h>
#include <Shared/InterProcess/InterProcessChannel.h>

#include <QMetaObject>

#include <App/KeyMonitorWiring.h>
#include <App/MainAppCommandListener.h>
#include <MainProgramLink/VersionEnforcement.h>
#include <Services/KeyDetectionRequestHandler.h>
#include <State/MenuBarAppState.h>

namespace OrvoKeyboardHelper {

using OrvoKeyboard::AppConfig;

namespace {

const CommonKit::LogCategory mainAppCommandListenerLog{QStringLiteral("MenuBarHelper")};

} // namespace

MainAppCommandListener::MainAppCommandListener(OrvoKeyboard::InterProcessChannel& channel,
                                               MenuBarAppState& session, KeyMonitorWiring& keyMonitor,
                                               KeyDetectionRequestHandler& keyDetection, Handlers handlers,
                                               QObject* parent)
    : QObject(parent)
    , m_channel(channel)
    , m_session(&session)
    , m_keyMonitor(&keyMonitor)
    , m_keyDetection(keyDetection)
    , m_handlers(std::move(handlers)) {}

void MainAppCommandListener::setupNotificationListener() {
    connect(&m_channel, &OrvoKeyboard::InterProcessChannel::received, this,
            &MainAppCommandListener::received);
    CommonKit::logInfo(QStringLiteral("Notification listener configured"), mainAppCommandListenerLog);
}

void MainAppCommandListener::received(const QString& name, const std::optional<QString>& object,
                                      const QVariantMap& userInfo) {
    if (name == AppConfig::commandNotification())
        handleCommand(object, userInfo);
    else if (name == AppConfig::enterDetectionModeNotification())
        m_keyDetection.enterDetectionMode(object, userInfo);
    else if (name == AppConfig::exitDetectionModeNotification())
        m_keyDetection.exitDetectionMode(userInfo);
    else if (name == AppConfig::suspendShortcutMonitoringNotification() && m_keyMonitor)
        m_keyMonitor->suspendShortcutMonitoring();
    else if (name == AppConfig::resumeShortcutMonitoringNotification() && m_keyMonitor)
        m_keyMonitor->resumeShortcutMonitoring();
}

void MainAppCommandListener::handleCommand(const std::optional<QString>& object,
                                           const QVariantMap& userInfo) {
    if (object) {
        CommonKit::logInfo(QStringLiteral("Received command from Main App (object): ") + *object,
                           mainAppCommandListenerLog);
        if (*object == QLatin1String("reloadShortcutConfiguration")) {
            if (m_keyMonitor)
                m_keyMonitor->reloadShortcutConfiguration();
            return;
        }
    }
    const QVariant entry = userInfo.value(QStringLiteral("command"));
    if (entry.typeId() != QMetaType::QString)
        return;
    const QString command = entry.toString();
    CommonKit::logInfo(QStringLiteral("Received command from Main App (userInfo): ") + command,
                       mainAppCommandListenerLog);

    if (command == QLatin1String("showPopover")) {
        later([this] {
            if (m_handlers.isPopoverShown && !m_handlers.isPopoverShown() && m_handlers.showPopover)
                m_handlers.showPopover();
        });
    } else if (command == QLatin1String("reloadFeatureFlags")) {
        later([this] {
            if (m_handlers.reloadFeatureFlags)
                m_handlers.reloadFeatureFlags([session = m_session] {
                    if (session)
                        session->versionEnforcement().checkVersionEnforcement();
                });
        });
    } else if (command == QLatin1String("dockVisibilityChanged")) {
        const QVariant showsInDock = userInfo.value(QStringLiteral("showsInDock"));
        if (showsInDock.typeId() != QMetaType::Bool)
            return;
        later([this, shows = showsInDock.toBool()] {
            if (m_session)
                m_session->setShowsMainAppInDock(shows);
        });
    } else if (command == QLatin1String("syncAnalyticsIdentity")) {
        later([this] {
            if (m_handlers.syncAnalyticsIdentity)
                m_handlers.syncAnalyticsIdentity();
        });
    } else if (command == QLatin1String("resetAnalyticsIdentity")) {
        later([this] {
            if (m_handlers.resetAnalyticsIdentity)
                m_handlers.resetAnalyticsIdentity();
        });
    } else if (command == QLatin1String("quit")) {
        if (m_handlers.quit)
            m_handlers.quit();
    }
}

void MainAppCommandListener::later(std::function<void()> effect) {
    QMetaObject::invokeMethod(this, std::move(effect), Qt::QueuedConnection);
}

} // namespace OrvoKeyboardHelper
