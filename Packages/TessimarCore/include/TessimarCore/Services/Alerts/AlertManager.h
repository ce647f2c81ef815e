#pragma once

#include <TessimarCore/Models/AlertContent.h>

#include <QList>
#include <QObject>
#include <QSet>
#include <QTimer>

#include <functional>
#include <memory>
#include <optional>

namespace CommonSettings {
class UserDefaults;
}

namespace TessimarCore {

// The application name every alert carries under "appName"; "OrvoKeyboard" until configured.
void configureAlertAppName(const QString& name);
QString alertAppName();

// Decides which alert the user sees: at most one visible alert, the others queued by priority, a higher
// priority interrupting a lower one, alerts hiding after their kind's time, one-time kinds remembered
// across launches (in the standard defaults), and pressed buttons turned into action notifications.
// Main thread only.
class AlertManager final : public QObject {
    Q_OBJECT

public:
    // Starts a prepared one-shot timer; tests substitute one that records it and fires it on demand.
    using TimerStarter = std::function<void(QTimer&)>;

    static AlertManager& shared();

    explicit AlertManager(std::shared_ptr<CommonSettings::UserDefaults> defaults, QObject* parent = nullptr);
    ~AlertManager() override;

    void setTimerStarter(TimerStarter starter) { m_timerStarter = std::move(starter); }

    const std::optional<AlertContent>& activeAlert() const { return m_activeAlert; }
    const QList<AlertContent>& queue() const { return m_queue; }
    qsizetype queueSize() const { return m_queue.size(); }
    // The running auto-dismiss timer, if any.
    const QTimer* dismissTimer() const { return m_dismissTimer.get(); }

    // Creates and presents an alert of the kind; a one-time kind already shown is skipped.
    void show(AlertType type, QMap<QString, QString> metadata = {});
    // Hides the visible alert and brings up the next queued one.
    void dismiss();
    // Posts the action's notification, then dismisses the acted-on alert on a later turn unless another
    // alert replaced it meanwhile. Always true.
    bool handleAction(AlertAction action);
    // A recording started: hides a non-blocking visible alert and drops the non-blocking queued ones.
    void clearOnRecordingStart();
    void clearAll();
    void resetOneTimeAlerts();

Q_SIGNALS:
    // After every assignment of the visible alert (none included).
    void activeAlertChanged(const std::optional<TessimarCore::AlertContent>& alert);
    // An action was handled that has a notification (every action but cancel and dismiss).
    void actionPosted(TessimarCore::AlertAction action);

private:
    void enqueue(AlertContent content);
    void insertInQueue(AlertContent content);
    void markAsShown(AlertType type);
    void showAlert(AlertContent content);
    void scheduleAutoDismiss(std::chrono::milliseconds duration);
    void setActiveAlert(std::optional<AlertContent> alert);
    void stopDismissTimer();
    bool wasShown(AlertType type) const;

    std::shared_ptr<CommonSettings::UserDefaults> m_defaults;
    std::optional<AlertContent> m_activeAlert;
    QList<AlertContent> m_queue;
    std::unique_ptr<QTimer> m_dismissTimer;
    QSet<QString> m_shownOneTimeAlerts;
    TimerStarter m_timerStarter;
};

} // namespace TessimarCore
