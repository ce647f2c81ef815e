#pragma once

#include <memory>

namespace CommonAuth {
class AccountClient;
}

namespace OrvoKeyboard {

class AppUpdater;
class ModelContainer;
class ModelContext;
class PackageSyncCoordinator;
class PersonalDataSyncCoordinator;

// The services of a design-time preview, a page test or a screenshot: an in-memory store, an account
// client of its own, an inert updater; no keyring, no lock file, no token refresh, no helper. Main thread
// only; the object owns everything it made.
struct OrvoKeyboardLinuxPreviewRuntime {
    std::shared_ptr<ModelContainer> modelContainer;
    std::shared_ptr<ModelContext> mainContext;
    std::shared_ptr<CommonAuth::AccountClient> accountClient;
    std::shared_ptr<PackageSyncCoordinator> syncCoordinator;
    std::shared_ptr<PersonalDataSyncCoordinator> personalDataSync;
    std::shared_ptr<AppUpdater> appUpdater;

    // Stops the process with "Failed to create OrvoKeyboard preview ModelContainer" when no in-memory store
    // can be made.
    static OrvoKeyboardLinuxPreviewRuntime make();
};

} // namespace OrvoKeyboard
