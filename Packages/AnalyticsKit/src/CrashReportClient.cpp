#include "CoalescedCall.h"
#include "FatalSignalHandler.h"
#include "HttpDelivery.h"
#include "StackCapture.h"

#include <AnalyticsKit/CrashReportClient.h>
#include <AnalyticsKit/CrashReportFile.h>
#include <CommonKit/Completion.h>
#include <CommonKit/Error.h>
#include <CommonKit/LogKit.h>
#include <CommonKit/PrivateFiles.h>

#include <QCoroNetworkReply>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSaveFile>
#include <QStandardPaths>
#include <QUrl>
#include <QUuid>

#include <memory>
#include <typeinfo>

namespace AnalyticsKit {
namespace {

const CommonKit::LogCategory crashReportClientLog{QStringLiteral("CrashReports")};
constexpr int crashUploadTimeoutMs = 30000;

QString newEventId() {
    return QUuid::createUuid().toString(QUuid::Id128);
}

QString descriptionOf(const std::exception& error) {
    if (const auto* componentError = dynamic_cast<const CommonKit::Error*>(&error))
        return componentError->technicalDescription();
    return QString::fromUtf8(error.what());
}

QStringList filesEndingIn(const QString& directory, const char* suffix) {
    QDir folder(directory);
    const QFileInfoList files = folder.entryInfoList({QStringLiteral("*") + QLatin1String(suffix)},
                                                     QDir::Files, QDir::Time | QDir::Reversed);
    QStringList paths;
    for (const QFileInfo& file : files)
        paths.append(file.absoluteFilePath());
    return paths;
}

} // namespace

CrashReportClient& CrashReportClient::shared() {
    // Never destroyed: a crash may still reach it while the program shuts down.
    static CrashReportClient* const client = new CrashReportClient;
    return *client;
}

CrashReportClient::CrashReportClient(QObject* parent)
    : QObject(parent)
    , m_scheduledSending(std::make_unique<detail::CoalescedCall>(this, [this] { sendPendingReports(); })) {}

CrashReportClient::~CrashReportClient() {
    m_isStopping = true;
    if (m_inFlight)
        m_inFlight->abort();
}

bool CrashReportClient::start(CrashReportOptions options) {
    {
        std::lock_guard lock(m_lock);
        if (m_isStarted)
            return true;
        if (options.dsn.isEmpty() || !QUrl(options.dsn).isValid())
            return false;
        m_directory = options.reportsDirectory.isEmpty()
                          ? QDir(QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation))
                                .filePath(QStringLiteral("CrashReports"))
                          : options.reportsDirectory;
        if (!CommonKit::PrivateFiles::ensurePrivateDirectory(m_directory)) {
            CommonKit::logError(
                QStringLiteral("Crash reports folder could not be created; crash reporting is off"),
                crashReportClientLog);
            return false;
        }
        m_options = std::move(options);
        m_crashEventId = newEventId();
        m_isStarted = true;
    }
    processCrashReports();
    if (m_options.captureFatalSignals) {
        const QString crashPath =
            QDir(m_directory).filePath(m_crashEventId + QLatin1String(CrashReportFile::crashSuffix));
        if (detail::FatalSignalHandler::install(crashPath))
            refreshCrashContext();
        else
            CommonKit::logError(QStringLiteral("Crash handler could not be installed"), crashReportClientLog);
    }
    m_scheduledSending->request();
    return true;
}

bool CrashReportClient::isStarted() const {
    std::lock_guard lock(m_lock);
    return m_isStarted;
}

QString CrashReportClient::reportsDirectory() const {
    std::lock_guard lock(m_lock);
    return m_directory;
}

void CrashReportClient::setTag(const QString& key, const QString& value) {
    {
        std::lock_guard lock(m_lock);
        m_tags.insert(key, value);
    }
    refreshCrashContext();
}

void CrashReportClient::removeTag(const QString& key) {
    {
        std::lock_guard lock(m_lock);
        m_tags.remove(key);
    }
    refreshCrashContext();
}

void CrashReportClient::setUser(const CrashEvent::User& user) {
    {
        std::lock_guard lock(m_lock);
        m_user = user;
    }
    refreshCrashContext();
}

void CrashReportClient::clearUser() {
    {
        std::lock_guard lock(m_lock);
        m_user.reset();
    }
    refreshCrashContext();
}

void CrashReportClient::addBreadcrumb(CrashEvent::Breadcrumb breadcrumb) {
    if (!breadcrumb.timestamp.isValid())
        breadcrumb.timestamp = QDateTime::currentDateTimeUtc();
    {
        std::lock_guard lock(m_lock);
        m_breadcrumbs.push_back(std::move(breadcrumb));
        while (int(m_breadcrumbs.size()) > std::max(0, m_options.maximumBreadcrumbs))
            m_breadcrumbs.pop_front();
    }
    refreshCrashContext();
}

CrashEvent CrashReportClient::scopedEvent(CrashEvent event) const {
    std::lock_guard lock(m_lock);
    QMap<QString, QString> tags = m_tags;
    if (event.tags)
        tags.insert(*event.tags);
    if (!tags.isEmpty())
        event.tags = tags;
    if (!event.user)
        event.user = m_user;
    event.breadcrumbs = QList<CrashEvent::Breadcrumb>(m_breadcrumbs.begin(), m_breadcrumbs.end());
    event.release = m_options.release;
    event.environment = m_options.environment;
    event.dist = m_options.dist;
    return event;
}

void CrashReportClient::captureError(const std::exception& error, const QMap<QString, QString>& tags,
                                     const QVariantMap& extras) {
    if (!isStarted())
        return;
    CrashEvent event;
    event.eventId = newEventId();
    event.timestamp = QDateTime::currentDateTimeUtc();
    event.level = CrashEvent::Level::error;
    event.exceptions.append({CommonKit::Error::typeName(typeid(error)), descriptionOf(error),
                             detail::StackCapture::currentStack(1)});
    if (!tags.isEmpty())
        event.tags = tags;
    if (!extras.isEmpty())
        event.extras = extras;
    keep(scopedEvent(std::move(event)));
    m_scheduledSending->request();
}

// Passes the event through the before-send hook and stores what survives.
void CrashReportClient::keep(CrashEvent event) {
    std::function<std::optional<CrashEvent>(CrashEvent)> beforeSend;
    QString directory;
    {
        std::lock_guard lock(m_lock);
        beforeSend = m_options.beforeSend;
        directory = m_directory;
    }
    std::optional<CrashEvent> kept =
        beforeSend ? beforeSend(std::move(event)) : std::optional<CrashEvent>(event);
    if (!kept)
        return;
    const QString path =
        QDir(directory).filePath(kept->eventId + QLatin1String(CrashReportFile::reportSuffix));
    QSaveFile file(path);
    const QByteArray bytes = CrashReportFile::encode(*kept);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit() ||
        !CommonKit::PrivateFiles::restrictToOwner(path)) {
        CommonKit::logError(QStringLiteral("Crash report could not be saved"), crashReportClientLog);
        return;
    }
    trimPendingReports();
}

void CrashReportClient::trimPendingReports() {
    QStringList reports = pendingReports();
    int limit = 1;
    {
        std::lock_guard lock(m_lock);
        limit = std::max(1, m_options.maximumPendingReports);
    }
    while (reports.size() > limit)
        QFile::remove(reports.takeFirst());
}

void CrashReportClient::processCrashReports() {
    for (const QString& path : filesEndingIn(reportsDirectory(), CrashReportFile::crashSuffix)) {
        std::optional<CrashEvent> event = CrashReportFile::read(path);
        if (!event) {
            CommonKit::logWarning(QStringLiteral("A damaged crash report was discarded"),
                                  crashReportClientLog);
        } else {
            for (CrashEvent::Exception& exception : event->exceptions) {
                if (exception.stackTrace)
                    detail::StackCapture::symbolize(*exception.stackTrace);
            }
            for (CrashEvent::Thread& thread : event->threads) {
                if (thread.stackTrace)
                    detail::StackCapture::symbolize(*thread.stackTrace);
            }
            if (event->eventId.isEmpty())
                event->eventId = newEventId();
            keep(std::move(*event));
        }
        QFile::remove(path);
    }
}

// Prepares what a crash report of this run starts with.
void CrashReportClient::refreshCrashContext() {
    if (!detail::FatalSignalHandler::isInstalled())
        return;
    CrashEvent context;
    {
        std::lock_guard lock(m_lock);
        if (!m_isStarted)
            return;
        context.eventId = m_crashEventId;
    }
    context.level = CrashEvent::Level::fatal;
    context = scopedEvent(std::move(context));
    // The oldest breadcrumbs give way when the context grows too large.
    while (!detail::FatalSignalHandler::updateContext(CrashReportFile::encode(context))) {
        if (context.breadcrumbs.isEmpty()) {
            CommonKit::logWarning(QStringLiteral("Crash context is too large to keep"), crashReportClientLog);
            return;
        }
        context.breadcrumbs.removeFirst();
    }
}

QStringList CrashReportClient::pendingReports() const {
    const QString directory = reportsDirectory();
    if (directory.isEmpty())
        return {};
    return filesEndingIn(directory, CrashReportFile::reportSuffix);
}

QCoro::Task<> CrashReportClient::sendPendingReports() {
    if (!isStarted())
        co_return;
    if (m_currentPass) {
        // Reports kept meanwhile go out with this pass, unless it is refused.
        m_sendAgain = true;
        const auto pass = m_currentPass;
        co_await CommonKit::awaitCompletion(pass);
        co_return;
    }
    QPointer<CrashReportClient> self(this);
    const auto pass = std::make_shared<CommonKit::Completion<bool>>();
    m_currentPass = pass;
    QUrl address;
    {
        std::lock_guard lock(m_lock);
        address = QUrl(m_options.dsn);
    }
    do {
        m_sendAgain = false;
        for (const QString& path : pendingReports()) {
            QFile file(path);
            if (!file.open(QIODevice::ReadOnly))
                continue;
            QNetworkRequest request(address);
            request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/x-protobuf"));
            request.setTransferTimeout(crashUploadTimeoutMs);
            std::unique_ptr<QNetworkReply, void (*)(QNetworkReply*)> reply(
                m_network.post(request, file.readAll()), [](QNetworkReply* r) { r->deleteLater(); });
            file.close();
            m_inFlight = reply.get();
            co_await reply.get();
            if (!self || m_isStopping) {
                pass->resolve(false);
                co_return;
            }
            m_inFlight.clear();

            const detail::Delivery delivery = detail::deliveryOf(*reply);
            if (delivery == detail::Delivery::refusedForNow) {
                CommonKit::logWarning(
                    QStringLiteral("Crash report refused for now; kept for the next start status=%1 "
                                   "error=%2")
                        .arg(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt())
                        .arg(static_cast<int>(reply->error())),
                    crashReportClientLog);
                m_sendAgain = false;
                break;
            }
            if (delivery == detail::Delivery::rejected)
                CommonKit::logWarning(
                    QStringLiteral("Crash report rejected and deleted status=%1")
                        .arg(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt()),
                    crashReportClientLog);
            QFile::remove(path);
        }
    } while (m_sendAgain);
    m_currentPass.reset();
    pass->resolve(true);
}

} // namespace AnalyticsKit
