#pragma once

#include <QObject>

#include <MainApp/Views/Sidebar/SidebarTab.h>

namespace OrvoKeyboard {

// The page the main window shows, kept for the whole program: the sidebar and the window's commands
// change it, the root view shows it. Main thread only.
class SidebarSelection : public QObject {
    Q_OBJECT
    Q_PROPERTY(OrvoKeyboard::SidebarTabs::SidebarTab selectedTab READ selectedTab WRITE setSelectedTab NOTIFY
                   selectedTabChanged)

public:
    using QObject::QObject;

    SidebarTab selectedTab() const { return m_selectedTab; }
    // Selecting the selected tab again changes nothing.
    void setSelectedTab(SidebarTab tab);

Q_SIGNALS:
    void selectedTabChanged();

private:
    SidebarTab m_selectedTab = SidebarTab::dashboard;
};

} // namespace OrvoKeyboard
