#include <CommonKit/BundleInfo.h>
#include <CommonKit/LogKit.h>
#include <Shared/Config/AppConfig.h>
#include <Shared/InterProcess/MenuBarUpdateState.h>

#include <QCoreApplication>

#include <MainApp/Services/Updates/AppUpdater.h>
#include <MainApp/Services/Updates/FeedUpdater.h>

namespace OrvoKeyboard {

namespace {

const CommonKit::LogCategory appUpdaterLog{QStringLiteral("Updater")};

std::optional<QUrl> configuredFeed() {
    const QString feed =
        CommonKit::BundleInfo::main().infoDictionary.value(QStringLiteral("OrvoUpdateFeedURL")).toString();
    if (feed.trimmed().isEmpty())
        return std::nullopt;
    return QUrl(feed.trimmed());
}

// For a caller that shows no window of its own.
class SilentUserDriver : public UpdateUserDriver {
public:
    void showUserInitiatedUpdateCheck() override {}
    void showUpdateFound(const QString&) override {}
    void showUpdateNotFound() override {}
    void showUpdaterError(const UpdateCheckError&) override {}
    void showUpdatesFromPackageManager() override {}
};

} // namespace

AppUpdater::AppUpdater(AppRuntime::Mode mode, QObject* parent)
    : AppUpdater(mode, Collaborators{}, parent) {}

AppUpdater::AppUpdater(AppRuntime::Mode mode, Collaborators collaborators, QObject* parent)
    : QObject(parent)
    , m_mode(mode) {
    if (m_mode != AppRuntime::Mode::live) {
        setCanCheckForUpdates(false);
        setAvailableUpdate(std::nullopt);
        return;
    }
    m_defaults = collaborators.defaults ? std::move(collaborators.defaults) : AppConfig::sharedDefaults();
    m_userDriver =
        collaborators.userDriver ? std::move(collaborators.userDriver) : std::make_shared<SilentUserDriver>();
    m_updater = new FeedUpdater(collaborators.feed ? *collaborators.feed : configuredFeed(),
                                CommonKit::BundleInfo::main().shortVersion, *m_userDriver, *this,
                                collaborators.transferTimeout, this);
    const auto deliver = [this](bool canCheck) {
        later([canCheck](AppUpdater& self) {
            self.setCanCheckForUpdates(canCheck);
            if (!canCheck || self.performPendingUserCheck())
                return;
            if (self.m_started && !self.m_hasPerformedInitialProbe) {
                self.m_hasPerformedInitialProbe = true;
                self.m_updater->checkForUpdateInformation();
            }
        });
    };
    connect(m_updater, &FeedUpdater::canCheckForUpdatesChanged, this, deliver);
    deliver(m_updater->canCheckForUpdates());
}

AppUpdater::~AppUpdater() = default;

void AppUpdater::later(std::function<void(AppUpdater&)> change) {
    QMetaObject::invokeMethod(
        this,
        [self = QPointer<AppUpdater>(this), change = std::move(change)] {
            if (self)
                change(*self);
        },
        Qt::QueuedConnection);
}

void AppUpdater::setCanCheckForUpdates(bool value) {
    const bool changed = m_canCheckForUpdates != value;
    m_canCheckForUpdates = value;
    publishMenuState();
    if (changed)
        Q_EMIT canCheckForUpdatesChanged();
}

void AppUpdater::setIsChecking(bool value) {
    m_isChecking = value;
    publishMenuState();
}

void AppUpdater::setAvailableUpdate(const std::optional<QString>& value) {
    const bool changed = m_availableUpdate != value;
    m_availableUpdate = value;
    publishMenuState();
    if (changed)
        Q_EMIT availableUpdateChanged();
}

void AppUpdater::startIfNeeded() {
    if (m_mode != AppRuntime::Mode::live || m_started)
        return;
    if (!m_updater->automaticallyChecksForUpdates())
        m_updater->setAutomaticallyChecksForUpdates(true);
    if (m_updater->updateCheckInterval() != checkInterval)
        m_updater->setUpdateCheckInterval(checkInterval);
    m_started = true;
    if (const std::optional<UpdateCheckError> error = m_updater->start()) {
        m_started = false;
        CommonKit::logError(QStringLiteral("Failed to start updater: ") + error->technicalDescription(),
                            appUpdaterLog);
        return;
    }
    CommonKit::logInfo(QStringLiteral("Updater started"), appUpdaterLog);
    if (!performPendingUserCheck() && m_updater->canCheckForUpdates() && !m_hasPerformedInitialProbe) {
        m_hasPerformedInitialProbe = true;
        m_updater->checkForUpdateInformation();
    }
}

bool AppUpdater::updatesComeFromPackageManager() const {
    return m_mode == AppRuntime::Mode::live && !m_updater->feed();
}

void AppUpdater::checkForUpdates() {
    if (m_mode != AppRuntime::Mode::live)
        return;
    if (updatesComeFromPackageManager()) {
        CommonKit::logInfo(
            QStringLiteral("User-initiated update check: updates come from the package manager"),
            appUpdaterLog);
        m_userDriver->showUpdatesFromPackageManager();
        return;
    }
    m_pendingUserCheck = true;
    startIfNeeded();
    performPendingUserCheck();
}

void AppUpdater::probeForUpdates() {
    if (m_mode != AppRuntime::Mode::live || !m_started)
        return;
    m_updater->checkForUpdateInformation();
}

bool AppUpdater::performPendingUserCheck() {
    if (!m_pendingUserCheck || !m_started || !m_updater->canCheckForUpdates())
        return false;
    m_pendingUserCheck = false;
    m_hasPerformedInitialProbe = true;
    m_updater->checkForUpdates();
    CommonKit::logInfo(QStringLiteral("User-initiated update check"), appUpdaterLog);
    return true;
}

void AppUpdater::publishMenuState() {
    if (m_mode != AppRuntime::Mode::live)
        return;
    MenuBarUpdateState{
        .processIdentifier = qint32(QCoreApplication::applicationPid()),
        .canCheck = m_canCheckForUpdates,
        .isChecking = m_isChecking,
        .availableVersion = m_availableUpdate,
    }
        .save(m_defaults);
}

bool AppUpdater::mayPerformUpdateCheck(UpdateCheckKind) {
    later([](AppUpdater& self) { self.setIsChecking(true); });
    return true;
}

void AppUpdater::didFinishUpdateCycle(UpdateCheckKind, const std::optional<UpdateCheckError>&) {
    later([](AppUpdater& self) { self.setIsChecking(false); });
}

void AppUpdater::didFindValidUpdate(const QString& displayVersion) {
    CommonKit::logInfo(QStringLiteral("An update was reported: version ") + displayVersion, appUpdaterLog);
    later([displayVersion](AppUpdater& self) {
        self.setIsChecking(false);
        self.setAvailableUpdate(displayVersion);
    });
}

void AppUpdater::didNotFindUpdate() {
    CommonKit::logDebug(QStringLiteral("No update was reported"), appUpdaterLog);
    later([](AppUpdater& self) {
        self.setIsChecking(false);
        self.setAvailableUpdate(std::nullopt);
    });
}

void AppUpdater::updateAborted(const UpdateCheckError& error) {
    CommonKit::logError(QStringLiteral("The update aborted: ") + error.technicalDescription(), appUpdaterLog);
    later([](AppUpdater& self) { self.setIsChecking(false); });
}

} // namespace OrvoKeyboard
