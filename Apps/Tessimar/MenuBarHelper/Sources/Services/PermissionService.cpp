#include <CommonKit/LogKit.h>
#include <Shared/Config/AppConfig.h>
#include <Shared/InterProcess/InterProcessChannel.h>

#include <Services/PermissionService.h>

namespace OrvoKeyboardHelper {
namespace {

using OrvoKeyboard::AppConfig;

const CommonKit::LogCategory permissionServiceLog{QStringLiteral("Permission")};

void logPermission(const QString& message) {
    CommonKit::logInfo(message, permissionServiceLog);
}

QString baseBundleIdWithoutSuffixes() {
    QString identifier = AppConfig::bundleId();
    for (const QLatin1String suffix :
         {QLatin1String(".menubar"), QLatin1String(".keyboard"), QLatin1String(".alpha")})
        identifier.remove(suffix);
    return identifier;
}

} // namespace

PermissionService::PermissionService(StatusPoster post, Platform platform, QObject* parent)
    : QObject(parent)
    , m_post(std::move(post))
    , m_platform(std::move(platform)) {}

void PermissionService::setupNotificationListeners(OrvoKeyboard::InterProcessChannel& channel) {
    logPermission(QStringLiteral("Setting up permission listeners"));
    logPermission(QStringLiteral("  bundleId: ") + AppConfig::bundleId());
    logPermission(QStringLiteral("  baseBundleId: ") + baseBundleIdWithoutSuffixes());
    logPermission(QStringLiteral("  notificationPrefix: ") + AppConfig::notificationPrefix());
    logPermission(QStringLiteral("  requestMicrophonePermission: ") +
                  AppConfig::requestMicrophonePermissionNotification());
    connect(&channel, &OrvoKeyboard::InterProcessChannel::received, this, [this](const QString& name) {
        if (name == AppConfig::requestMicrophonePermissionNotification())
            QCoro::connect(handleMicrophonePermissionRequest(), this, [] {});
        else if (name == AppConfig::requestAccessibilityPermissionNotification())
            QCoro::connect(handleAccessibilityPermissionRequest(), this, [] {});
        else if (name == AppConfig::queryPermissionStatusNotification())
            QCoro::connect(handlePermissionStatusQuery(), this, [] {});
    });
}

QCoro::Task<> PermissionService::handleMicrophonePermissionRequest() {
    const QPointer<PermissionService> self(this);
    const bool available = co_await m_platform.isMicrophoneAvailable();
    if (!self)
        co_return;
    // Without a prompt of its own the desktop knows two states: a source to record from, or none.
    logPermission(available ? QStringLiteral("Microphone permission request - status: 3 (authorized)")
                            : QStringLiteral("Microphone permission request - status: 2 (denied)"));
    if (available) {
        logPermission(QStringLiteral("Status is already authorized"));
        sendPermissionStatus(QStringLiteral("microphone"), true);
        co_return;
    }
    logPermission(QStringLiteral("Status is denied/restricted, opening System Settings"));
    openMicrophoneSettings();
    sendPermissionStatus(QStringLiteral("microphone"), false);
}

QCoro::Task<> PermissionService::handleAccessibilityPermissionRequest() {
    const QPointer<PermissionService> self(this);
    const bool alreadyTrusted = co_await m_platform.isAccessibilityTrusted();
    if (!self)
        co_return;
    if (alreadyTrusted) {
        sendPermissionStatus(QStringLiteral("accessibility"), true);
        co_return;
    }
    co_await m_platform.requestAccessibility();
    if (!self)
        co_return;
    // Turning the flag on is the whole grant when the display allows key monitoring.
    const bool trusted = co_await m_platform.isAccessibilityTrusted();
    if (!self)
        co_return;
    if (trusted) {
        sendPermissionStatus(QStringLiteral("accessibility"), true);
        co_return;
    }
    openAccessibilitySettingsThrottled();
    sendPermissionStatus(QStringLiteral("accessibility"), false);
}

QCoro::Task<> PermissionService::handlePermissionStatusQuery() {
    const QPointer<PermissionService> self(this);
    const bool microphone = co_await m_platform.isMicrophoneAvailable();
    if (!self)
        co_return;
    sendPermissionStatus(QStringLiteral("microphone"), microphone);
    const bool accessibility = co_await m_platform.isAccessibilityTrusted();
    if (!self)
        co_return;
    sendPermissionStatus(QStringLiteral("accessibility"), accessibility);
}

void PermissionService::sendPermissionStatus(const QString& type, bool granted) {
    m_post(AppConfig::permissionStatusNotification(),
           type + (granted ? QStringLiteral(":granted") : QStringLiteral(":denied")));
}

void PermissionService::openMicrophoneSettings() {
    m_platform.openSettings(OrvoKeyboard::SettingsPane::microphone);
}

void PermissionService::openAccessibilitySettings() {
    m_platform.openSettings(OrvoKeyboard::SettingsPane::accessibility);
}

void PermissionService::openAccessibilitySettingsThrottled() {
    const auto now = m_platform.now();
    if (m_lastAccessibilitySettingsOpenedAt &&
        now - *m_lastAccessibilitySettingsOpenedAt < accessibilitySettingsThrottle)
        return;
    m_lastAccessibilitySettingsOpenedAt = now;
    openAccessibilitySettings();
}

} // namespace OrvoKeyboardHelper
