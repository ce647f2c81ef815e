#include <CommonKit/LogKit.h>
#include <CommonKit/Sleep.h>
#include <Shared/Config/AppConfig.h>
#include <Shared/InterProcess/InterProcessChannel.h>
#include <Shared/InterProcess/RunningHelperProcesses.h>
#include <Shared/Support/DesktopSettingsLauncher.h>
#include <Shared/Support/LocalNotificationCenter.h>
#include <TessimarCore/Services/Audio/AudioRecorder.h>

#include <QStringList>

#include <MainApp/Views/Onboarding/OnboardingPermissions.h>

namespace OrvoKeyboard {

namespace {

const CommonKit::LogCategory onboardingPermissionsLog{QStringLiteral("Onboarding")};

QString statusName(int status) {
    switch (status) {
    case 0:
        return QStringLiteral("notDetermined");
    case 1:
        return QStringLiteral("restricted");
    case OnboardingPermissions::microphoneDenied:
        return QStringLiteral("denied");
    case OnboardingPermissions::microphoneAuthorized:
        return QStringLiteral("authorized");
    default:
        return QStringLiteral("unknown");
    }
}

// The helper's rule through one recorder kept for the view's polls.
std::function<QCoro::Task<bool>()> recorderAvailability() {
    auto recorder = std::make_shared<TessimarCore::AudioRecorder>(TessimarCore::AudioRecorder::Format::wav);
    return [recorder]() -> QCoro::Task<bool> { return recorder->requestPermission(); };
}

} // namespace

OnboardingPermissions::OnboardingPermissions(Collaborators collaborators, QObject* parent)
    : QObject(parent)
    , m_channel(collaborators.channel)
    , m_localCenter(collaborators.localCenter ? *collaborators.localCenter
                                              : LocalNotificationCenter::shared())
    , m_microphoneAvailable(collaborators.microphoneAvailable ? std::move(collaborators.microphoneAvailable)
                                                              : recorderAvailability())
    , m_openSettings(collaborators.openSettings
                         ? std::move(collaborators.openSettings)
                         : std::function<bool(SettingsPane)>(DesktopSettingsLauncher::open))
    , m_helperRuns(collaborators.helperRuns ? std::move(collaborators.helperRuns) : std::function<bool()>([] {
        return !RunningHelperProcesses().list().empty();
    }))
    , m_sleep(collaborators.sleep ? std::move(collaborators.sleep) : Sleep(CommonKit::sleepFor)) {}

OnboardingPermissions::~OnboardingPermissions() {
    removePermissionListener();
    for (const CommonKit::TaskHandle& task : std::as_const(m_tasks))
        task.cancel();
}

void OnboardingPermissions::setMicrophoneGranted(bool granted) {
    if (granted == m_microphoneGranted)
        return;
    m_microphoneGranted = granted;
    Q_EMIT changed();
}

void OnboardingPermissions::setAccessibilityGranted(bool granted) {
    if (granted == m_accessibilityGranted)
        return;
    m_accessibilityGranted = granted;
    Q_EMIT changed();
}

void OnboardingPermissions::setWaitingForSystemSettings(bool waiting) {
    if (waiting == m_waitingForSystemSettings)
        return;
    m_waitingForSystemSettings = waiting;
    Q_EMIT changed();
}

void OnboardingPermissions::microphoneSeenAuthorized() {
    setMicrophoneGranted(true);
    setWaitingForSystemSettings(false);
}

QCoro::Task<int> OnboardingPermissions::microphoneStatus() {
    const bool available = co_await m_microphoneAvailable();
    co_return available ? microphoneAuthorized : microphoneDenied;
}

void OnboardingPermissions::requestMicrophonePermission() {
    m_tasks.append(
        CommonKit::launch(this, [this](CommonKit::CancellationToken) { return runMicrophoneRequest(); }));
}

QCoro::Task<> OnboardingPermissions::runMicrophoneRequest() {
    const QPointer<OnboardingPermissions> self(this);
    CommonKit::logInfo(QStringLiteral("Requesting microphone permission directly from Main App"),
                       onboardingPermissionsLog);
    const int status = co_await microphoneStatus();
    if (!self)
        co_return;
    CommonKit::logInfo(
        QStringLiteral("Current microphone status: %1 (%2)").arg(status).arg(statusName(status)),
        onboardingPermissionsLog);
    if (status == microphoneDenied || status == 1) {
        CommonKit::logInfo(QStringLiteral("Status is denied/restricted, opening System Settings"),
                           onboardingPermissionsLog);
        setWaitingForSystemSettings(true);
        openMicrophoneSettings();
    } else if (status == microphoneAuthorized) {
        CommonKit::logInfo(QStringLiteral("Status is already authorized"), onboardingPermissionsLog);
        setMicrophoneGranted(true);
    } else {
        CommonKit::logWarning(QStringLiteral("Unknown status: %1").arg(status), onboardingPermissionsLog);
    }
}

void OnboardingPermissions::openMicrophoneSettings() {
    m_openSettings(SettingsPane::microphone);
}

void OnboardingPermissions::requestAccessibilityPermission() {
    CommonKit::logInfo(QStringLiteral("Requesting accessibility permission via Helper"),
                       onboardingPermissionsLog);
    ensureHelperRunning();
    m_accessibilityRequestAcknowledged = false;
    ++m_accessibilityRetryGeneration;
    postAccessibilityPermissionRequest(HelperRequestRetryPolicy{}, m_accessibilityRetryGeneration);
}

void OnboardingPermissions::ensureHelperRunning() {
    m_helperLaunched = true;
    if (m_helperRuns())
        return;
    CommonKit::logInfo(QStringLiteral("Helper not running; requesting (re)launch before permission request"),
                       onboardingPermissionsLog);
    m_localCenter.post(AppConfig::launchHelperNotification());
}

void OnboardingPermissions::postAccessibilityPermissionRequest(HelperRequestRetryPolicy policy,
                                                               int generation) {
    if (generation != m_accessibilityRetryGeneration)
        return;
    post(AppConfig::requestAccessibilityPermissionNotification());
    const int next = policy.attemptsMade + 1;
    if (next >= policy.maxAttempts || m_accessibilityRequestAcknowledged)
        return;
    m_tasks.removeIf([](const CommonKit::TaskHandle& task) { return task.isFinished(); });
    m_tasks.append(CommonKit::launch(
        this, [this, policy, next, generation](CommonKit::CancellationToken token) -> QCoro::Task<> {
            co_await m_sleep(policy.delay, token);
            // The view cancels its waits when it goes, so `this` is alive here.
            if (generation != m_accessibilityRetryGeneration || m_accessibilityRequestAcknowledged)
                co_return;
            HelperRequestRetryPolicy retry = policy;
            retry.attemptsMade = next;
            postAccessibilityPermissionRequest(retry, generation);
        }));
}

void OnboardingPermissions::setupPermissionListener() {
    removePermissionListener();
    if (m_channel)
        m_listener =
            connect(m_channel, &InterProcessChannel::received, this,
                    [this](const QString& name, const std::optional<QString>& object, const QVariantMap&) {
                        if (name == AppConfig::permissionStatusNotification())
                            handlePermissionStatus(object);
                    });
    CommonKit::logDebug(QStringLiteral("Permission listener setup complete"), onboardingPermissionsLog);
}

void OnboardingPermissions::removePermissionListener() {
    disconnect(m_listener);
}

void OnboardingPermissions::handlePermissionStatus(const std::optional<QString>& object) {
    if (!object)
        return;
    const QStringList pieces = object->split(QLatin1Char(':'), Qt::SkipEmptyParts);
    if (pieces.size() != 2)
        return;
    const bool granted = pieces.at(1) == QLatin1String("granted");
    if (pieces.at(0) == QLatin1String("microphone")) {
        if (granted && !m_microphoneGranted) {
            microphoneSeenAuthorized();
            CommonKit::logInfo(QStringLiteral("Microphone permission granted via IPC (backup)"),
                               onboardingPermissionsLog);
        }
    } else if (pieces.at(0) == QLatin1String("accessibility")) {
        m_accessibilityRequestAcknowledged = true;
        if (granted != m_accessibilityGranted) {
            setAccessibilityGranted(granted);
            CommonKit::logInfo(QStringLiteral("Accessibility permission updated via IPC: ") +
                                   (granted ? QStringLiteral("true") : QStringLiteral("false")),
                               onboardingPermissionsLog);
        }
    }
}

QCoro::Task<> OnboardingPermissions::pollPermissions() {
    const QPointer<OnboardingPermissions> self(this);
    const int status = co_await microphoneStatus();
    if (!self)
        co_return;
    if (status == microphoneAuthorized && !m_microphoneGranted) {
        microphoneSeenAuthorized();
        CommonKit::logInfo(QStringLiteral("Microphone permission detected as authorized"),
                           onboardingPermissionsLog);
    }
    post(AppConfig::queryPermissionStatusNotification());
}

QCoro::Task<> OnboardingPermissions::recheckMicrophoneAfterSettings() {
    if (!m_waitingForSystemSettings || m_microphoneGranted)
        co_return;
    const QPointer<OnboardingPermissions> self(this);
    CommonKit::logInfo(QStringLiteral("App became active after System Settings, checking microphone status"),
                       onboardingPermissionsLog);
    const int status = co_await microphoneStatus();
    if (!self)
        co_return;
    if (status == microphoneAuthorized) {
        microphoneSeenAuthorized();
        CommonKit::logInfo(QStringLiteral("Microphone permission now authorized"), onboardingPermissionsLog);
    } else {
        CommonKit::logInfo(QStringLiteral("Microphone permission still not authorized: %1").arg(status),
                           onboardingPermissionsLog);
    }
}

void OnboardingPermissions::launchHelperIfNeeded() {
    if (m_helperLaunched)
        return;
    m_helperLaunched = true;
    m_localCenter.post(AppConfig::launchHelperNotification());
    CommonKit::logInfo(QStringLiteral("Requested Helper launch for permission handling"),
                       onboardingPermissionsLog);
}

void OnboardingPermissions::post(const QString& name) {
    if (m_channel)
        m_channel->post(name);
}

} // namespace OrvoKeyboard
