#pragma once

#include <Shared/Config/AppRuntime.h>
#include <TestSupport/StandInBackEnd.h>

#include <QString>

#include <MainApp/Services/Updates/AppUpdater.h>
#include <MainApp/Services/Updates/UpdaterDelegate.h>
#include <memory>

// An update feed on a stand-in back end that answers the version published now, and updaters over it
// whose user-initiated checks are counted.
struct UpdateFeedStandIn {
    static inline const QString route = QStringLiteral("feed.json");

    // Counts the user-initiated checks an updater shows.
    class CountingUserDriver : public OrvoKeyboard::UpdateUserDriver {
    public:
        int userChecks = 0;
        int packageManagerAnswers = 0;
        void showUserInitiatedUpdateCheck() override { ++userChecks; }
        void showUpdateFound(const QString&) override {}
        void showUpdateNotFound() override {}
        void showUpdaterError(const OrvoKeyboard::UpdateCheckError&) override {}
        void showUpdatesFromPackageManager() override { ++packageManagerAnswers; }
    };

    UpdateFeedStandIn();

    // An updater over this feed, publishing its state in a suite of the test's own.
    std::unique_ptr<OrvoKeyboard::AppUpdater> makeUpdater(OrvoKeyboard::AppRuntime::Mode mode);
    // The same for a build that names no feed.
    std::unique_ptr<OrvoKeyboard::AppUpdater> makeUpdaterWithoutFeed(OrvoKeyboard::AppRuntime::Mode mode);

    TestSupport::StandInBackEnd server;
    QString published = QStringLiteral("1.0.0");
    std::shared_ptr<CountingUserDriver> driver = std::make_shared<CountingUserDriver>();
};
