#include <CommonAuth/AccountClient.h>
#include <CommonAuth/AuthClient.h>
#include <CommonAuth/FeedbackClient.h>
#include <CommonAuth/RegionDetectionClient.h>
#include <CommonAuth/TokenStorage.h>
#include <CommonKit/WorkerThread.h>
#include <Shared/Config/AppConfig.h>
#include <Shared/Config/AppRuntime.h>
#include <Shared/Database/DatabaseMigrator.h>
#include <Shared/Database/LinuxDatabaseUpgradeCoordinator.h>
#include <Shared/Dictionary/PackageSyncCoordinator.h>
#include <Shared/InterProcess/InterProcessChannel.h>
#include <Shared/Persistence/ModelContext.h>
#include <Shared/Security/FieldEncryptor.h>
#include <Shared/Services/HistoryMaintenanceService.h>
#include <Shared/Services/PersonalDataSync/PersonalDataSyncCoordinator.h>
#include <Shared/Services/ServiceClientWiring.h>
#include <Shared/Statistics/LifetimeStatsPolicy.h>
#include <Shared/Statistics/LifetimeStatsStore.h>
#include <Shared/Statistics/StatsService.h>
#include <Shared/Support/LocalNotificationCenter.h>
#include <TessimarCore/Models/ASRProviderOption.h>
#include <TessimarCore/Models/LanguageVariantPreferences.h>
#include <TessimarCore/Models/LocaleParts.h>
#include <TessimarCore/Models/PreferredLanguagesResolver.h>

#include <MainApp/App/LinuxRuntimeEnvironment.h>
#include <MainApp/Services/Updates/AppUpdater.h>
#include <MainApp/Views/Updates/UpdateCheckWindow.h>

namespace OrvoKeyboard {

namespace {

using CommonAuth::AccountClient;
using CommonAuth::AuthClient;
namespace Wiring = ServiceClientWiring;

std::shared_ptr<ModelContainer> openSharedStore() {
    return LinuxDatabaseUpgradeCoordinator::openSharedStore(LinuxDatabaseUpgradeRole::mainApplication);
}

} // namespace

void LinuxRuntimeEnvironment::configureAuthentication() {
    Wiring::configureAuthentication(QStringLiteral("mac_main_app"));
}

void LinuxRuntimeEnvironment::configureTokenProviders() {
    AuthClient::shared().setCustomBaseURLProvider(Wiring::edgeBaseURL);
    CommonAuth::RegionDetectionClient::shared().setCustomBaseURLProvider(Wiring::edgeBaseURL);
    Wiring::configureDictationClients();
    CommonAuth::FeedbackClient::shared().configure(CommonAuth::TokenProvider(Wiring::accountToken));
}

QCoro::Task<> LinuxRuntimeEnvironment::periodicRefreshTick() {
    co_await Wiring::reconcileStoredSession();
    if (PersonalDataSyncCoordinator* sync = PersonalDataSyncCoordinator::shared())
        co_await sync->syncAllIfStale(std::chrono::seconds(300));
}

QCoro::Task<std::optional<LinuxRuntimeEnvironment>>
LinuxRuntimeEnvironment::makeLive(InterProcessChannel* channel, Steps steps) {
    if (!steps.prepareFieldKey)
        // The keyring may wait for an unlock for a minute; the main thread goes on meanwhile.
        steps.prepareFieldKey = FieldEncryptor::prepareKeyInBackground;
    if (!steps.openStore) {
        // Installed before the first open, whose start-up work schedules the history maintenance.
        DatabaseMigrator::setHistoryMaintenance(std::make_shared<HistoryMaintenanceService>());
        steps.openStore = openSharedStore;
    }

    const std::shared_ptr<CommonSettings::UserDefaults> shared = AppConfig::sharedDefaults();
    TessimarCore::LanguageVariantPreferences::initializeIfNeeded(
        shared.get(), TessimarCore::LocaleParts::current(),
        TessimarCore::PreferredLanguagesResolver::resolved());
    TessimarCore::ASRProviderOption::configureSharedDefaults(AppConfig::appGroupId());
    co_await steps.prepareFieldKey();

    // The stored credential, read as the authentication client reads it, and the account record it names
    // are read while the store opens: both wait for other processes (the keyring, the store's lock) and
    // neither needs the other, and the main thread then restores the account without a keyring call.
    QCoro::Task<AccountClient::EarlierRead> credential = CommonKit::onWorkerThread(
        [keychain = Wiring::sharedKeychain(), lockPath = Wiring::credentialLockPath()] {
            return AccountClient::EarlierRead::read(CommonAuth::TokenStorage(keychain, lockPath), keychain);
        });
    LinuxRuntimeEnvironment environment;
    environment.modelContainer = steps.openStore();
    if (!environment.modelContainer)
        co_return std::nullopt;
    // The windows' context saves only when told to.
    environment.mainContext = std::make_shared<ModelContext>(environment.modelContainer);
    StatsService& stats = StatsService::shared();
    stats.setAnnouncementChannel(channel);
    stats.configure(environment.mainContext,
                    LifetimeStatsPolicy::enabled(
                        std::make_shared<LifetimeStatsStore>(environment.modelContainer, shared)),
                    true);

    AuthClient& auth = AuthClient::shared();
    AccountClient& account = AccountClient::shared();
    environment.personalDataSync =
        std::make_shared<PersonalDataSyncCoordinator>(environment.modelContainer, auth, account);
    PersonalDataSyncCoordinator::setShared(environment.personalDataSync.get());
    environment.personalDataSync->setChangeNotices(
        [] { LocalNotificationCenter::shared().post(AppConfig::dictionaryChangedNotification()); },
        [channel = QPointer<InterProcessChannel>(channel)] {
            if (channel)
                channel->post(AppConfig::dictionaryUpdatedNotification(), std::nullopt,
                              {{AppConfig::dictionaryUpdateSourceKey,
                                AppConfig::rawValue(AppConfig::DictionaryUpdateSource::remoteSync)}});
        });

    configureAuthentication();
    configureTokenProviders();
    account.configure(Wiring::sharedKeychain());
    account.configureDistributionChannel(AppConfig::rawValue(AppConfig::distributionChannel()));
    account.configureDefaults(shared);
    co_await account.setupFromEarlierRead(co_await credential);
    auth.setPermanentPlatformAuthLossHandler(Wiring::handlePermanentAuthLoss);
    auth.startPeriodicRefresh(periodicRefreshTick);

    environment.syncCoordinator = std::make_shared<PackageSyncCoordinator>();
    AppUpdater::Collaborators updates;
    updates.userDriver = std::make_shared<UpdateCheckWindow>();
    environment.appUpdater = std::make_shared<AppUpdater>(AppRuntime::Mode::live, std::move(updates));
    environment.accountClient = &account;
    co_return environment;
}

} // namespace OrvoKeyboard
