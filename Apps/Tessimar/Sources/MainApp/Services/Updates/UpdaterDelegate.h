#pragma once

#include <QString>

#include <MainApp/Services/Updates/UpdateCheckError.h>
#include <optional>

namespace OrvoKeyboard {

enum class UpdateCheckKind { userInitiated, scheduled, probe };

// The update layer's callbacks, each made on the main thread while the check runs; answers are given at
// once. Only the version of an update comes from the feed, so there is no download, extraction,
// installation or relaunch to report.
class UpdaterDelegate {
public:
    virtual ~UpdaterDelegate() = default;

    // False refuses the check.
    virtual bool mayPerformUpdateCheck(UpdateCheckKind kind) = 0;
    virtual void didFinishUpdateCycle(UpdateCheckKind kind, const std::optional<UpdateCheckError>& error) = 0;
    virtual void didFindValidUpdate(const QString& displayVersion) = 0;
    virtual void didNotFindUpdate() = 0;
    // A user-initiated check failed.
    virtual void updateAborted(const UpdateCheckError& error) = 0;
};

// What a user-initiated check shows the user.
class UpdateUserDriver {
public:
    virtual ~UpdateUserDriver() = default;

    virtual void showUserInitiatedUpdateCheck() = 0;
    virtual void showUpdateFound(const QString& displayVersion) = 0;
    virtual void showUpdateNotFound() = 0;
    virtual void showUpdaterError(const UpdateCheckError& error) = 0;
    // The build names no feed: the package manager is where updates come from.
    virtual void showUpdatesFromPackageManager() = 0;
};

} // namespace OrvoKeyboard
