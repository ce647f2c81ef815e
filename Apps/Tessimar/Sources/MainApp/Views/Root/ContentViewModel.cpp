#include <AnalyticsKit/Analytics.h>
#include <AnalyticsKit/AnalyticsEvent.h>
#include <AnalyticsKit/CrashReporter.h>
#include <CommonAuth/AccountClient.h>
#include <CommonKit/LogKit.h>
#include <Shared/InterProcess/InterProcessChannel.h>
#include <TessimarCore/Models/LocalizedStrings.h>

#include <QGuiApplication>
#include <QQmlEngine>

#include <MainApp/Services/Updates/AppUpdater.h>
#include <MainApp/Views/Root/ContentViewModel.h>

namespace OrvoKeyboard {

namespace {

const CommonKit::LogCategory contentViewModelLog{QStringLiteral("MainApp")};

std::optional<QString> userIdOf(const CommonAuth::AccountClient* account) {
    if (!account)
        return std::nullopt;
    const std::optional<CommonAuth::AccountInfo> info = account->accountInfo();
    return info ? std::optional<QString>(info->userId) : std::nullopt;
}

} // namespace

ContentViewModel::ContentViewModel(Collaborators collaborators, QObject* parent)
    : QObject(parent)
    , m_account(collaborators.account ? collaborators.account : &CommonAuth::AccountClient::shared())
    , m_analytics(collaborators.analytics ? *collaborators.analytics : AnalyticsKit::Analytics::shared())
    , m_updater(collaborators.updater)
    , m_defaults(collaborators.defaults ? std::move(collaborators.defaults) : AppConfig::standardDefaults())
    , m_mode(collaborators.mode.value_or(AppRuntime::mode()))
    , m_channel(collaborators.channel)
    , m_setCrashReportUser(collaborators.setCrashReportUser
                               ? std::move(collaborators.setCrashReportUser)
                               : std::function<void(const QString&)>([](const QString& userId) {
                                     AnalyticsKit::CrashReporter::shared().setAccountUser(userId);
                                 }))
    , m_retentionCleanup(std::move(collaborators.retentionCleanup))
    , m_now(collaborators.now ? std::move(collaborators.now)
                              : std::function<QDateTime()>([] { return QDateTime::currentDateTimeUtc(); }))
    , m_loginCollaborators(std::move(collaborators.login)) {
    if (!collaborators.selection)
        m_ownSelection = std::make_unique<SidebarSelection>();
    m_selection = collaborators.selection ? collaborators.selection : m_ownSelection.get();
    if (!m_loginCollaborators.account)
        m_loginCollaborators.account = m_account;
    if (!m_loginCollaborators.analytics)
        m_loginCollaborators.analytics = &m_analytics;
    if (!m_loginCollaborators.mode)
        m_loginCollaborators.mode = m_mode;
    if (!m_loginCollaborators.now)
        m_loginCollaborators.now = m_now;
    m_sidebarTabState = makeSidebarTabState();
    m_stateOwner = m_account->isLoggedIn() ? userIdOf(m_account) : std::nullopt;
    connect(m_account, &CommonAuth::AccountClient::isLoggedInChanged, this,
            &ContentViewModel::accountChanged);
    connect(m_account, &CommonAuth::AccountClient::accountInfoChanged, this,
            &ContentViewModel::accountChanged);
    connect(&m_analytics, &AnalyticsKit::Analytics::featureFlagsDidUpdate, this, [this] {
        if (!isPreview())
            refreshVersionStatus();
    });
    connect(m_selection, &SidebarSelection::selectedTabChanged, this, [this] {
        if (m_gate == Gate::main)
            logScreen(SidebarTabs::screenName(m_selection->selectedTab()));
    });
    if (qGuiApp)
        connect(qGuiApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
            if (state == Qt::ApplicationActive)
                applicationDidBecomeActive();
        });
    updateGate();
}

ContentViewModel::~ContentViewModel() = default;

bool ContentViewModel::hasCompletedOnboarding() const {
    return m_defaults->boolValue(onboardingCompletedKey);
}

void ContentViewModel::updateGate() {
    Gate gate = Gate::main;
    if (!m_account || !m_account->isLoggedIn())
        gate = Gate::login;
    else if (!hasCompletedOnboarding())
        gate = Gate::onboarding;
    else if (m_versionStatus == AppConfig::VersionStatus::updateRequired)
        gate = Gate::forcedUpdate;
    const bool changed = gate != m_gate || (gate == Gate::login && !m_login);
    if (!changed)
        return;
    m_gate = gate;
    // Dropping the sign-in's model leaves its running tasks to finish with it. The page that shows it goes
    // on a later turn, so the model stays until then.
    if (std::shared_ptr<LoginViewModel> previous = std::exchange(m_login, nullptr))
        QMetaObject::invokeMethod(
            this, [previous] {}, Qt::QueuedConnection);
    if (gate == Gate::login) {
        const QPointer<ContentViewModel> self(this);
        m_login = LoginViewModel::make(
            [self](std::optional<CommonAuth::AccountLoginReceipt> receipt,
                   bool analyticsEnabled) -> QCoro::Task<> {
                if (self)
                    co_await self->loginAccepted(std::move(receipt), analyticsEnabled);
            },
            [] {}, m_loginCollaborators);
        logScreen(QStringLiteral("Login"));
    } else if (gate == Gate::onboarding) {
        logScreen(QStringLiteral("Onboarding"));
    } else if (gate == Gate::main) {
        logScreen(SidebarTabs::screenName(m_selection->selectedTab()));
    }
    Q_EMIT gateChanged();
}

void ContentViewModel::logScreen(const QString& name) {
    m_analytics.logScreen(name);
}

// The pages' state belongs to the signed-in user: it is replaced when the user id changes and when the
// account signs out, once per change however the account client orders its signals.
void ContentViewModel::accountChanged() {
    const std::optional<QString> owner =
        m_account && m_account->isLoggedIn() ? userIdOf(m_account) : std::optional<QString>();
    if (owner != m_stateOwner) {
        m_stateOwner = owner;
        replaceSidebarTabState();
    }
    updateGate();
}

std::unique_ptr<LinuxSidebarTabState> ContentViewModel::makeSidebarTabState() const {
    auto state = std::make_unique<LinuxSidebarTabState>(m_now());
    QQmlEngine::setObjectOwnership(state.get(), QQmlEngine::CppOwnership);
    return state;
}

void ContentViewModel::replaceSidebarTabState() {
    // The old state stays alive until the pages let go of it.
    std::unique_ptr<LinuxSidebarTabState> previous = std::exchange(m_sidebarTabState, makeSidebarTabState());
    Q_EMIT sidebarTabStateChanged();
    previous.release()->deleteLater();
}

void ContentViewModel::appeared() {
    if (m_hasAppeared)
        return;
    m_hasAppeared = true;
    if (isPreview())
        return;
    cleanUpRetention();
    refreshVersionStatus();
}

void ContentViewModel::applicationDidBecomeActive() {
    if (isPreview())
        return;
    cleanUpRetention();
    refreshVersionStatus();
    if (m_updater)
        m_updater->probeForUpdates();
}

void ContentViewModel::cleanUpRetention() {
    if (m_retentionCleanup)
        m_retentionCleanup();
}

void ContentViewModel::refreshVersionStatus() {
    const std::optional<QString> minimum = m_analytics.featureFlagString(minimumVersionFlag);
    const std::optional<QString> recommended = m_analytics.featureFlagString(recommendedVersionFlag);
    m_versionStatus = AppConfig::checkVersionStatus(minimum, recommended);
    if (m_versionStatus == AppConfig::VersionStatus::updateRecommended)
        setShowRecommendedAlert(m_defaults->string(dismissedRecommendedVersionKey).value_or(QString()) !=
                                recommended.value_or(QString()));
    else
        setShowRecommendedAlert(false);
    updateGate();
}

void ContentViewModel::setShowRecommendedAlert(bool value) {
    if (value == m_showRecommendedAlert)
        return;
    m_showRecommendedAlert = value;
    Q_EMIT showRecommendedAlertChanged();
}

void ContentViewModel::acceptRecommendedUpdate() {
    setShowRecommendedAlert(false);
    if (m_updater)
        m_updater->checkForUpdates();
}

void ContentViewModel::postponeRecommendedUpdate() {
    setShowRecommendedAlert(false);
    if (const std::optional<QString> recommended = m_analytics.featureFlagString(recommendedVersionFlag))
        m_defaults->set(*recommended, dismissedRecommendedVersionKey);
}

QString ContentViewModel::text(const QString& key, const QStringList& arguments) const {
    return TessimarCore::LocalizedStrings::localized(key, arguments);
}

void ContentViewModel::completeOnboarding() {
    if (hasCompletedOnboarding())
        return;
    m_defaults->set(true, onboardingCompletedKey);
    m_analytics.track(AnalyticsKit::AnalyticsEvent::onboardingCompleted());
    CommonKit::logInfo(QStringLiteral("Onboarding completed"), contentViewModelLog);
    updateGate();
}

void ContentViewModel::onboardingFlagChanged() {
    updateGate();
}

QCoro::Task<> ContentViewModel::loginAccepted(std::optional<CommonAuth::AccountLoginReceipt> receipt,
                                              bool analyticsEnabled) {
    if (m_mode != AppRuntime::Mode::live || !m_account)
        co_return;
    const std::optional<QString> userId = userIdOf(m_account);
    if (!userId)
        co_return;
    if (!receipt ? !m_account->useStub()
                 : !receipt->matches(userId, m_account->currentCredentialGeneration()))
        co_return;
    m_analytics.setUserId(*userId);
    m_analytics.setPersonPropertiesForFlags({{QStringLiteral("platform_user_id"), *userId}});
    m_analytics.reloadFeatureFlags();
    m_setCrashReportUser(*userId);
    if (m_channel)
        m_channel->post(AppConfig::commandNotification(), std::nullopt,
                        {{QStringLiteral("command"), syncAnalyticsIdentityCommand}});
    if (receipt && receipt->accountInfoPersisted && analyticsEnabled && m_analytics.distinctId() == userId)
        m_analytics.track(AnalyticsKit::AnalyticsEvent::authCompleted(receipt->isNewUser));
}

} // namespace OrvoKeyboard
