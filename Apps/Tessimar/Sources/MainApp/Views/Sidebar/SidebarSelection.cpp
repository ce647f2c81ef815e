#include <MainApp/Views/Sidebar/SidebarSelection.h>

namespace OrvoKeyboard {

void SidebarSelection::setSelectedTab(SidebarTab tab) {
    if (tab == m_selectedTab)
        return;
    m_selectedTab = tab;
    Q_EMIT selectedTabChanged();
}

} // namespace OrvoKeyboard
