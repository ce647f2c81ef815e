#include <CommonKit/EventLoopResume.h>
#include <CommonKit/LogKit.h>
#include <CommonSettings/UserDefaults.h>
#include <TessimarCore/Services/Alerts/AlertManager.h>
#include <TessimarCore/TessimarCoreConfig.h>

#include <QPointer>

#include <mutex>

namespace TessimarCore {
namespace {

const CommonKit::LogCategory alertManagerLog{QStringLiteral("AlertManager")};

std::mutex appNameLock;
QString configuredAppName = QStringLiteral("OrvoKeyboard");

} // namespace

void configureAlertAppName(const QString& name) {
    std::lock_guard lock(appNameLock);
    configuredAppName = name;
}

QString alertAppName() {
    std::lock_guard lock(appNameLock);
    return configuredAppName;
}

AlertManager& AlertManager::shared() {
    static AlertManager* const instance = new AlertManager(TessimarCoreConfig::standardDefaults());
    return *instance;
}

AlertManager::AlertManager(std::shared_ptr<CommonSettings::UserDefaults> defaults, QObject* parent)
    : QObject(parent)
    , m_defaults(std::move(defaults))
    , m_timerStarter([](QTimer& timer) { timer.start(); }) {
    for (const AlertType type : AlertType::allCases()) {
        if (const auto key = type.oneTimeDefaultsKey(); key && m_defaults->boolValue(*key))
            m_shownOneTimeAlerts.insert(type.rawValue());
    }
}

AlertManager::~AlertManager() = default;

bool AlertManager::wasShown(AlertType type) const {
    const auto key = type.oneTimeDefaultsKey();
    return m_shownOneTimeAlerts.contains(type.rawValue()) || (key && m_defaults->boolValue(*key));
}

void AlertManager::show(AlertType type, QMap<QString, QString> metadata) {
    if (type.isOneTime() && wasShown(type)) {
        CommonKit::logDebug(QStringLiteral("Skipping one-time alert (already shown): ") + type.rawValue(),
                            alertManagerLog);
        return;
    }
    metadata.insert(QStringLiteral("appName"), alertAppName());
    enqueue(AlertContent(type, type.titleKey(), type.descriptionKey(), type.buttons(), std::move(metadata)));
    if (type.isOneTime())
        markAsShown(type);
}

void AlertManager::enqueue(AlertContent content) {
    if (!m_activeAlert) {
        showAlert(std::move(content));
        return;
    }
    if (content.type.priority().outranks(m_activeAlert->type.priority())) {
        CommonKit::logInfo(QStringLiteral("Interrupting ") + m_activeAlert->type.rawValue() +
                               QStringLiteral(" with higher priority ") + content.type.rawValue(),
                           alertManagerLog);
        m_queue.prepend(*m_activeAlert);
        showAlert(std::move(content));
        return;
    }
    const QString rawValue = content.type.rawValue();
    insertInQueue(std::move(content));
    CommonKit::logDebug(QStringLiteral("Queued alert: %1 (queue size: %2)").arg(rawValue).arg(m_queue.size()),
                        alertManagerLog);
}

void AlertManager::insertInQueue(AlertContent content) {
    const AlertPriority priority = content.type.priority();
    for (qsizetype index = 0; index < m_queue.size(); ++index) {
        if (priority.outranks(m_queue[index].type.priority())) {
            m_queue.insert(index, std::move(content));
            return;
        }
    }
    m_queue.append(std::move(content));
}

void AlertManager::markAsShown(AlertType type) {
    m_shownOneTimeAlerts.insert(type.rawValue());
    if (const auto key = type.oneTimeDefaultsKey())
        m_defaults->set(true, *key);
    CommonKit::logDebug(QStringLiteral("Marked alert as shown: ") + type.rawValue(), alertManagerLog);
}

void AlertManager::showAlert(AlertContent content) {
    stopDismissTimer();
    const AlertType type = content.type;
    setActiveAlert(std::move(content));
    CommonKit::logInfo(QStringLiteral("Showing alert: ") + type.rawValue(), alertManagerLog);
    if (const auto duration = type.duration())
        scheduleAutoDismiss(*duration);
}

void AlertManager::scheduleAutoDismiss(std::chrono::milliseconds duration) {
    auto timer = std::make_unique<QTimer>();
    timer->setObjectName(QStringLiteral("alertDismissTimer"));
    timer->setSingleShot(true);
    timer->setInterval(duration);
    // The dismissal runs as a task of its own on a later turn, and only while the manager exists; it hides
    // whatever is visible by then.
    connect(timer.get(), &QTimer::timeout, this, [manager = QPointer(this)] {
        CommonKit::postToCurrentEventLoop([manager] {
            if (manager)
                manager->dismiss();
        });
    });
    m_dismissTimer = std::move(timer);
    CommonKit::logDebug(QStringLiteral("Scheduled auto-dismiss in %1s")
                            .arg(QString::number(duration.count() / 1000.0, 'f', 1)),
                        alertManagerLog);
    m_timerStarter(*m_dismissTimer);
}

void AlertManager::stopDismissTimer() {
    m_dismissTimer.reset();
}

void AlertManager::setActiveAlert(std::optional<AlertContent> alert) {
    m_activeAlert = std::move(alert);
    Q_EMIT activeAlertChanged(m_activeAlert);
}

void AlertManager::dismiss() {
    stopDismissTimer();
    if (!m_activeAlert)
        return;
    CommonKit::logDebug(QStringLiteral("Dismissing alert: ") + m_activeAlert->type.rawValue(),
                        alertManagerLog);
    setActiveAlert(std::nullopt);
    if (!m_queue.isEmpty())
        showAlert(m_queue.takeFirst());
}

bool AlertManager::handleAction(AlertAction action) {
    CommonKit::logInfo(QStringLiteral("Handling alert action: ") + action.rawValue(), alertManagerLog);
    if (action.notificationName())
        Q_EMIT actionPosted(action);
    const std::optional<QUuid> actedOn = m_activeAlert ? std::optional(m_activeAlert->id) : std::nullopt;
    // Observers of the notification run first; an alert that replaced the acted-on one stays.
    CommonKit::postToCurrentEventLoop([manager = QPointer(this), actedOn] {
        CommonKit::postToCurrentEventLoop([manager, actedOn] {
            if (!manager)
                return;
            const auto visible =
                manager->m_activeAlert ? std::optional(manager->m_activeAlert->id) : std::nullopt;
            if (visible == actedOn)
                manager->dismiss();
        });
    });
    return true;
}

void AlertManager::clearOnRecordingStart() {
    if (!m_activeAlert)
        return;
    if (m_activeAlert->type.isBlocking()) {
        CommonKit::logDebug(QStringLiteral("Not clearing blocking alert: ") + m_activeAlert->type.rawValue(),
                            alertManagerLog);
        return;
    }
    stopDismissTimer();
    setActiveAlert(std::nullopt);
    m_queue.removeIf([](const AlertContent& queued) { return !queued.type.isBlocking(); });
    CommonKit::logInfo(QStringLiteral("Cleared alerts on recording start"), alertManagerLog);
}

void AlertManager::clearAll() {
    stopDismissTimer();
    setActiveAlert(std::nullopt);
    m_queue.clear();
    CommonKit::logInfo(QStringLiteral("Cleared all alerts"), alertManagerLog);
}

void AlertManager::resetOneTimeAlerts() {
    for (const AlertType type : AlertType::allCases()) {
        if (const auto key = type.oneTimeDefaultsKey())
            m_defaults->removeObject(*key);
    }
    m_shownOneTimeAlerts.clear();
    CommonKit::logInfo(QStringLiteral("Reset all one-time alert states"), alertManagerLog);
}

} // namespace TessimarCore
