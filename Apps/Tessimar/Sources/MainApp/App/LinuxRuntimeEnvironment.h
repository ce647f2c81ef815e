#pragma once

#include <QCoroTask>

#include <functional>
#include <memory>
#include <optional>

namespace CommonAuth {
class AccountClient;
}

namespace OrvoKeyboard {

class AppUpdater;
class InterProcessChannel;
class ModelContainer;
class ModelContext;
class PackageSyncCoordinator;
class PersonalDataSyncCoordinator;

// The long-lived services of the main program, built once at start-up and kept until it ends: the store
// shared with the helper (its first open coordinated with the helper's under the schema-upgrade lock) and
// the main context the windows work in, the dictionary's package and personal-data sync, the updater and
// the account. The live build also configures the statistics service, the authentication and service
// clients over the shared keyring, and the periodic token refresh. Main thread only.
struct LinuxRuntimeEnvironment {
    std::shared_ptr<ModelContainer> modelContainer;
    std::shared_ptr<ModelContext> mainContext;
    std::shared_ptr<PackageSyncCoordinator> syncCoordinator;
    std::shared_ptr<PersonalDataSyncCoordinator> personalDataSync;
    std::shared_ptr<AppUpdater> appUpdater;
    CommonAuth::AccountClient* accountClient = nullptr;

    struct Steps {
        // The field key's move into the shared keyring item and its first read, off the main thread.
        std::function<QCoro::Task<>()> prepareFieldKey;
        // The first open in the main program's role; nothing when the store cannot be opened.
        std::function<std::shared_ptr<ModelContainer>()> openStore;
    };

    // Nothing when the store could not be opened (the program then stops). The channel carries the
    // dictionary sync's notice to the helper.
    static QCoro::Task<std::optional<LinuxRuntimeEnvironment>> makeLive(InterProcessChannel* channel,
                                                                        Steps steps = {});

    // The authentication client over the shared keyring and credential lock, with the main program's
    // role in the incident journal.
    static void configureAuthentication();
    // What the service clients ask for their token and their addresses, installed in the main program's
    // order; each reads the switches at every call.
    static void configureTokenProviders();
    // After each periodic token refresh: the account follows the stored credential (a sign-out there
    // forgets the crash-report identity), then the dictionary syncs when its last sync is 300 s old.
    static QCoro::Task<> periodicRefreshTick();
};

} // namespace OrvoKeyboard
