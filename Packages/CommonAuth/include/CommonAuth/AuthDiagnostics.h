#pragma once

#include <CommonAuth/AuthDiagnosticEvent.h>
#include <CommonAuth/PlatformCredentialMutationCoordinator.h>
#include <CommonKit/SerialQueue.h>

#include <QDateTime>
#include <QList>
#include <QMap>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>

namespace CommonAuth {

// A small journal of authentication incidents that both programs append to: "auth-diagnostics.json" (a
// JSON array, oldest first, at most 128 events, none older than 7 days, mode 0600) beside the credential
// lock file, guarded by "auth-diagnostics.lock". Feedback reports carry the events around the latest
// incident. Recording returns at once; the file work runs in order on a queue of its own, under the
// cross-process lock. Nothing here logs or throws; until it is configured, events are dropped.
class AuthDiagnostics {
public:
    using Clock = std::function<QDateTime()>;

    static constexpr int maximumEvents = 128;
    static constexpr qint64 retentionSeconds = 7 * 24 * 3600;
    static constexpr qint64 duplicateWindowSeconds = 300;
    static constexpr int windowRadius = 16;
    static constexpr qsizetype maximumFeedbackBytes = 65536;

    static AuthDiagnostics& shared();

    explicit AuthDiagnostics(bool networkMonitoringEnabled, Clock clock = {});
    ~AuthDiagnostics();
    AuthDiagnostics(const AuthDiagnostics&) = delete;
    AuthDiagnostics& operator=(const AuthDiagnostics&) = delete;

    // Points the journal at a folder and names this process ("mac_main_app" or "mac_helper"). Call on the
    // main thread: the network monitor lives there.
    void configure(const QString& directory, const QString& processRole);

    void record(AuthDiagnosticEventName name, const std::optional<QString>& reason = std::nullopt,
                std::optional<int> statusCode = std::nullopt,
                const std::optional<QString>& tokenState = std::nullopt);

    // The string fields a feedback submission carries; empty when there is no incident to report or the
    // journal cannot be read. Waits for every event recorded before it. Not to be called on the queue.
    QMap<QString, QString> feedbackFields();

    // "satisfied_expensive_false_constrained_false" and the like.
    static QString networkPathReason(bool satisfied, bool expensive, bool constrained);

private:
    struct Window {
        QList<AuthDiagnosticEvent> events;
        QString kind;
        bool crossedLogin = false;
    };

    static QList<AuthDiagnosticEvent> load(const QString& path);
    static void append(const QString& path, const AuthDiagnosticEvent& event, const QDateTime& now);
    static std::optional<Window> incidentWindow(QList<AuthDiagnosticEvent> events, const QDateTime& now);
    static QByteArray encode(const QList<AuthDiagnosticEvent>& events);
    void startNetworkMonitor();
    QDateTime now() const;
    static QDateTime currentTime(const Clock& clock);

    const bool m_networkMonitoringEnabled;
    const Clock m_clock;

    std::mutex m_configurationLock;
    std::optional<QString> m_storePath;
    std::shared_ptr<PlatformCredentialMutationCoordinator> m_coordinator;
    QString m_processRole = QStringLiteral("unknown");
    std::unique_ptr<QObject> m_networkMonitor;

    // Last: destroyed first, after running what is queued (the work items hold no pointer to this).
    std::unique_ptr<CommonKit::SerialQueue> m_persistenceQueue;
};

} // namespace CommonAuth
