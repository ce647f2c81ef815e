#include <CommonAuth/AccountClient.h>
#include <CommonAuth/AuthClient.h>
#include <CommonKit/LogKit.h>
#include <Shared/Database/DatabaseMigrator.h>
#include <Shared/Dictionary/PackageSyncCoordinator.h>
#include <Shared/Persistence/ModelContext.h>
#include <Shared/Services/PersonalDataSync/PersonalDataSyncCoordinator.h>

#include <QCoreApplication>
#include <QNetworkAccessManager>

#include <MainApp/PreviewSupport/OrvoKeyboardLinuxPreviewRuntime.h>
#include <MainApp/Services/Updates/AppUpdater.h>

namespace OrvoKeyboard {

OrvoKeyboardLinuxPreviewRuntime OrvoKeyboardLinuxPreviewRuntime::make() {
    OrvoKeyboardLinuxPreviewRuntime runtime;
    runtime.modelContainer = DatabaseMigrator::createInMemoryModelContainer();
    if (!runtime.modelContainer) {
        const QString message = QStringLiteral("Failed to create OrvoKeyboard preview ModelContainer");
        CommonKit::logError(message, CommonKit::LogCategory(QStringLiteral("MainApp")));
        qFatal("%s", qPrintable(message));
    }
    runtime.mainContext = std::make_shared<ModelContext>(runtime.modelContainer);
    static QNetworkAccessManager* session = new QNetworkAccessManager(QCoreApplication::instance());
    runtime.accountClient =
        std::make_shared<CommonAuth::AccountClient>(CommonAuth::AuthClient::shared(), *session);
    runtime.personalDataSync = std::make_shared<PersonalDataSyncCoordinator>(
        runtime.modelContainer, CommonAuth::AuthClient::shared(), *runtime.accountClient);
    PersonalDataSyncCoordinator::setShared(runtime.personalDataSync.get());
    runtime.syncCoordinator = std::make_shared<PackageSyncCoordinator>();
    runtime.appUpdater = std::make_shared<AppUpdater>(AppRuntime::Mode::preview);
    return runtime;
}

} // namespace OrvoKeyboard
