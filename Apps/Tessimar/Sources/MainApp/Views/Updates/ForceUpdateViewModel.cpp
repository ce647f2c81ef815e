#include <Shared/Config/AppConfig.h>
#include <TessimarCore/Models/LocalizedStrings.h>

#include <MainApp/Services/Updates/AppUpdater.h>
#include <MainApp/Views/Links/LinkOpener.h>
#include <MainApp/Views/Updates/ForceUpdateViewModel.h>

namespace OrvoKeyboard {

ForceUpdateViewModel::ForceUpdateViewModel(AppUpdater* updater, QObject* parent)
    : QObject(parent)
    , m_updater(updater) {}

void ForceUpdateViewModel::update() {
    if (m_updater && m_updater->updatesComeFromPackageManager())
        openDownloadPage();
    else if (m_updater)
        m_updater->checkForUpdates();
}

void ForceUpdateViewModel::openDownloadPage() {
    LinkOpener::shared().open(AppConfig::downloadURL());
}

QString ForceUpdateViewModel::text(const QString& key) const {
    return TessimarCore::LocalizedStrings::localized(key);
}

} // namespace OrvoKeyboard
