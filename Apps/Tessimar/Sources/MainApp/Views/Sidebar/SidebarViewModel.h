#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantList>

#include <MainApp/Views/Sidebar/HelperStatusViewModel.h>
#include <MainApp/Views/Sidebar/SidebarSelection.h>

namespace OrvoKeyboard {

class AppUpdater;

// The sidebar of the signed-in window: the header (name and version), the four pages with the selected
// one, and the bottom bar with the update banner while the updater has found an update and the helper
// row (a second divider between them only while both show). Main thread only.
class SidebarViewModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(QVariantList tabs READ tabs CONSTANT)
    Q_PROPERTY(QString selectedTab READ selectedTabRawValue NOTIFY selectedTabChanged)
    Q_PROPERTY(QString appName READ appName CONSTANT)
    Q_PROPERTY(QString versionText READ versionText CONSTANT)
    Q_PROPERTY(bool showsUpdateBanner READ showsUpdateBanner NOTIFY bottomBarChanged)
    Q_PROPERTY(bool showsSecondDivider READ showsSecondDivider NOTIFY bottomBarChanged)
    Q_PROPERTY(OrvoKeyboard::HelperStatusViewModel* helperStatus READ helperStatus CONSTANT)

public:
    // `updater` may be none (no banner ever).
    SidebarViewModel(SidebarSelection& selection, AppUpdater* updater,
                     HelperStatusViewModel::Collaborators helperStatus = {}, QObject* parent = nullptr);

    // Each page's "rawValue", "title" and "symbol", in row order.
    QVariantList tabs() const;
    QString selectedTabRawValue() const { return SidebarTabs::rawValue(m_selection.selectedTab()); }
    QString appName() const;
    // The program's short version, "1.0.0" when it has none.
    static QString version();
    // "v" and the version.
    QString versionText() const;
    bool isHelperRunning() const { return m_helperStatus.isRunning(); }
    bool showsUpdateBanner() const;
    bool showsSecondDivider() const { return showsUpdateBanner() && !isHelperRunning(); }
    HelperStatusViewModel* helperStatus() { return &m_helperStatus; }

    // A row was clicked; a raw value that names no page changes nothing.
    Q_INVOKABLE void select(const QString& rawValue);
    // The banner's button: a user-initiated check (the updater does nothing outside the live mode).
    Q_INVOKABLE void update();
    // The sidebar came on screen or left it.
    Q_INVOKABLE void setOnScreen(bool onScreen) { m_helperStatus.setOnScreen(onScreen); }
    // The text of a localisation key in the interface language.
    Q_INVOKABLE QString text(const QString& key) const;

Q_SIGNALS:
    void selectedTabChanged();
    void bottomBarChanged();

private:
    SidebarSelection& m_selection;
    QPointer<AppUpdater> m_updater;
    HelperStatusViewModel m_helperStatus;
};

} // namespace OrvoKeyboard
