#include <CommonKit/BundleInfo.h>
#include <TessimarCore/Models/LocalizedStrings.h>

#include <QVariantMap>

#include <MainApp/Services/Updates/AppUpdater.h>
#include <MainApp/Views/Sidebar/SidebarViewModel.h>

namespace OrvoKeyboard {

SidebarViewModel::SidebarViewModel(SidebarSelection& selection, AppUpdater* updater,
                                   HelperStatusViewModel::Collaborators helperStatus, QObject* parent)
    : QObject(parent)
    , m_selection(selection)
    , m_updater(updater)
    , m_helperStatus(std::move(helperStatus)) {
    connect(&m_selection, &SidebarSelection::selectedTabChanged, this, &SidebarViewModel::selectedTabChanged);
    connect(&m_helperStatus, &HelperStatusViewModel::isRunningChanged, this,
            &SidebarViewModel::bottomBarChanged);
    if (m_updater)
        connect(m_updater, &AppUpdater::availableUpdateChanged, this, &SidebarViewModel::bottomBarChanged);
}

QVariantList SidebarViewModel::tabs() const {
    QVariantList rows;
    for (const SidebarTab tab : SidebarTabs::all())
        rows.append(QVariantMap{{QStringLiteral("rawValue"), SidebarTabs::rawValue(tab)},
                                {QStringLiteral("title"), SidebarTabs::label(tab)},
                                {QStringLiteral("symbol"), SidebarTabs::symbolName(tab)}});
    return rows;
}

QString SidebarViewModel::appName() const {
    return TessimarCore::LocalizedStrings::localized(QStringLiteral("app.name"));
}

QString SidebarViewModel::version() {
    const QString& shortVersion = CommonKit::BundleInfo::main().shortVersion;
    return shortVersion.isEmpty() ? QStringLiteral("1.0.0") : shortVersion;
}

QString SidebarViewModel::versionText() const {
    return QStringLiteral("v") + version();
}

bool SidebarViewModel::showsUpdateBanner() const {
    return m_updater && m_updater->availableUpdate().has_value();
}

QString SidebarViewModel::text(const QString& key) const {
    return TessimarCore::LocalizedStrings::localized(key);
}

void SidebarViewModel::select(const QString& rawValue) {
    if (const std::optional<SidebarTab> tab = SidebarTabs::fromRawValue(rawValue))
        m_selection.setSelectedTab(*tab);
}

void SidebarViewModel::update() {
    if (m_updater)
        m_updater->checkForUpdates();
}

} // namespace OrvoKeyboard
