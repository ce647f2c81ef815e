#include <CommonKit/LogKit.h>
#include <Shared/Config/AppConfig.h>

#include <QNetworkReply>
#include <QNetworkRequest>

#include <MainApp/Services/Updates/FeedUpdater.h>
#include <MainApp/Services/Updates/UpdateFeedReader.h>

namespace OrvoKeyboard {

namespace {

const CommonKit::LogCategory feedUpdaterLog{QStringLiteral("Updater")};

} // namespace

FeedUpdater::FeedUpdater(std::optional<QUrl> feed, QString currentVersion, UpdateUserDriver& driver,
                         UpdaterDelegate& delegate, std::chrono::milliseconds transferTimeout,
                         QObject* parent)
    : QObject(parent)
    , m_feed(std::move(feed))
    , m_currentVersion(std::move(currentVersion))
    , m_driver(driver)
    , m_delegate(delegate)
    , m_transferTimeout(transferTimeout) {
    m_schedule.setSingleShot(false);
    connect(&m_schedule, &QTimer::timeout, this, [this] {
        if (m_canCheck)
            runCheck(UpdateCheckKind::scheduled);
    });
}

void FeedUpdater::setAutomaticallyChecksForUpdates(bool automatic) {
    m_automaticChecks = automatic;
    rescheduleIfNeeded();
}

void FeedUpdater::setUpdateCheckInterval(qint64 seconds) {
    m_interval = seconds;
    rescheduleIfNeeded();
}

void FeedUpdater::rescheduleIfNeeded() {
    if (!m_started || !m_feed || !m_automaticChecks) {
        m_schedule.stop();
        return;
    }
    m_schedule.start(std::chrono::seconds(m_interval));
}

std::optional<UpdateCheckError> FeedUpdater::start() {
    if (m_feed && m_feed->scheme() != QLatin1String("https") && m_feed->scheme() != QLatin1String("http"))
        return UpdateCheckError(UpdateCheckError::Code::unreachable,
                                QStringLiteral("the feed is not an http or https address"));
    m_started = true;
    if (!m_feed) {
        CommonKit::logInfo(
            QStringLiteral("No update feed is configured; updates come from the package manager"),
            feedUpdaterLog);
        return std::nullopt;
    }
    rescheduleIfNeeded();
    setCanCheck(!m_checking);
    return std::nullopt;
}

void FeedUpdater::setCanCheck(bool canCheck) {
    if (m_canCheck == canCheck)
        return;
    m_canCheck = canCheck;
    Q_EMIT canCheckForUpdatesChanged(canCheck);
}

void FeedUpdater::checkForUpdates() {
    if (!m_canCheck)
        return;
    m_driver.showUserInitiatedUpdateCheck();
    runCheck(UpdateCheckKind::userInitiated);
}

void FeedUpdater::checkForUpdateInformation() {
    if (!m_started || !m_feed || m_checking)
        return;
    runCheck(UpdateCheckKind::probe);
}

void FeedUpdater::runCheck(UpdateCheckKind kind) {
    if (!m_delegate.mayPerformUpdateCheck(kind))
        return;
    m_checking = true;
    setCanCheck(false);
    QNetworkRequest request(*m_feed);
    request.setTransferTimeout(int(m_transferTimeout.count()));
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    QNetworkReply* reply = m_network.get(request);
    connect(reply, &QNetworkReply::finished, this, [this, reply, kind] {
        reply->deleteLater();
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        using Code = UpdateCheckError::Code;
        if (reply->error() == QNetworkReply::OperationCanceledError ||
            reply->error() == QNetworkReply::TimeoutError) {
            finishCheck(kind, std::nullopt, UpdateCheckError(Code::timedOut, reply->errorString()));
            return;
        }
        if (status != 0 && (status < 200 || status > 299)) {
            finishCheck(kind, std::nullopt,
                        UpdateCheckError(Code::badStatus, QStringLiteral("HTTP %1").arg(status)));
            return;
        }
        if (reply->error() != QNetworkReply::NoError) {
            finishCheck(kind, std::nullopt, UpdateCheckError(Code::unreachable, reply->errorString()));
            return;
        }
        try {
            finishCheck(kind, UpdateFeedReader::version(reply->read(UpdateFeedReader::maximumSize + 1)),
                        std::nullopt);
        } catch (const UpdateCheckError& error) {
            finishCheck(kind, std::nullopt, error);
        }
    });
}

void FeedUpdater::finishCheck(UpdateCheckKind kind, const std::optional<QString>& version,
                              const std::optional<UpdateCheckError>& error) {
    m_checking = false;
    setCanCheck(m_started);
    const bool user = kind == UpdateCheckKind::userInitiated;
    if (error) {
        if (user) {
            m_delegate.updateAborted(*error);
            m_driver.showUpdaterError(*error);
        } else {
            CommonKit::logDebug(QStringLiteral("Update check without an answer: ") +
                                    error->technicalDescription(),
                                feedUpdaterLog);
        }
    } else if (AppConfig::isVersionOutdated(m_currentVersion, *version)) {
        m_delegate.didFindValidUpdate(*version);
        if (user)
            m_driver.showUpdateFound(*version);
    } else {
        m_delegate.didNotFindUpdate();
        if (user)
            m_driver.showUpdateNotFound();
    }
    m_delegate.didFinishUpdateCycle(kind, error);
}

} // namespace OrvoKeyboard
