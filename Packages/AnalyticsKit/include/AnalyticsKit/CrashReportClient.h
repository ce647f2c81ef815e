#pragma once

#include <AnalyticsKit/CrashEvent.h>
#include <AnalyticsKit/CrashReportOptions.h>
#include <CommonKit/Completion.h>

#include <QCoroTask>
#include <QNetworkAccessManager>
#include <QObject>
#include <QPointer>

#include <deque>
#include <exception>
#include <mutex>

class QNetworkReply;

namespace AnalyticsKit {

namespace detail {
class CoalescedCall;
}

// The crash and error reporting client. Keeps a global scope (tags, user, breadcrumbs), turns captured
// errors into events, passes each through the before-send hook and keeps what survives as a report file
// (protobuf) in a private folder until the service at the dsn address accepts it. A crash handler writes
// a raw report when the program dies of a fatal signal; the next start passes it through the hook and
// sends it.
//
// Lives on the thread that creates it; scope changes and captures are safe from any thread.
class CrashReportClient : public QObject {
    Q_OBJECT

public:
    static CrashReportClient& shared();

    explicit CrashReportClient(QObject* parent = nullptr);
    ~CrashReportClient() override;

    // Starts once per client (later calls are ignored): installs the crash handler, turns the crash
    // handler's reports of earlier runs into reports and sends everything that waits. False without a dsn
    // or a usable reports folder.
    bool start(CrashReportOptions options);
    bool isStarted() const;
    QString reportsDirectory() const;

    // The global scope, applied to every later event and to a crash report.
    void setTag(const QString& key, const QString& value);
    void removeTag(const QString& key);
    void setUser(const CrashEvent::User& user);
    void clearUser();
    void addBreadcrumb(CrashEvent::Breadcrumb breadcrumb);

    // Reports `error` as a non-fatal event with the current stack, the scope, and these tags and extras
    // (which replace the scope's of the same key).
    void captureError(const std::exception& error, const QMap<QString, QString>& tags = {},
                      const QVariantMap& extras = {});

    // Sends the waiting reports one by one until one is refused for now; while a pass is under way, waits
    // for it instead. Runs on the client's thread.
    QCoro::Task<> sendPendingReports();
    // The waiting report files, oldest first.
    QStringList pendingReports() const;

private:
    CrashEvent scopedEvent(CrashEvent event) const;
    void keep(CrashEvent event);
    void processCrashReports();
    void refreshCrashContext();
    void trimPendingReports();

    QNetworkAccessManager m_network;
    // Sending runs on a later turn of the client's thread, once for many requests.
    std::unique_ptr<detail::CoalescedCall> m_scheduledSending;

    mutable std::mutex m_lock;
    CrashReportOptions m_options;
    bool m_isStarted = false;
    QString m_directory;
    QString m_crashEventId;
    QMap<QString, QString> m_tags;
    std::optional<CrashEvent::User> m_user;
    std::deque<CrashEvent::Breadcrumb> m_breadcrumbs;

    // The client's thread only. The sending pass under way, which later callers wait for.
    std::shared_ptr<CommonKit::Completion<bool>> m_currentPass;
    bool m_sendAgain = false;
    bool m_isStopping = false;
    QPointer<QNetworkReply> m_inFlight;
};

} // namespace AnalyticsKit
