#pragma once

#include <QList>
#include <QString>

#include <optional>

namespace OrvoKeyboard {

// The pages of the main window's sidebar, in the order of its rows.
namespace SidebarTabs {
Q_NAMESPACE

enum class SidebarTab { dashboard, history, dictionary, settings };
Q_ENUM_NS(SidebarTab)

QList<SidebarTab> all();
// "dashboard", "history", "dictionary", "settings".
QString rawValue(SidebarTab tab);
// The tab of exactly one of the four raw values; nothing for any other text.
std::optional<SidebarTab> fromRawValue(const QString& rawValue);
// The localisation key of the tab's title ("sidebar.<raw value>").
QString titleKey(SidebarTab tab);
// The tab's title in the current language, looked up at each call.
QString label(SidebarTab tab);
// The name of the tab's symbol.
QString symbolName(SidebarTab tab);
// The name the tab's page is logged under ("Dashboard", ...).
QString screenName(SidebarTab tab);

} // namespace SidebarTabs

using SidebarTabs::SidebarTab;

} // namespace OrvoKeyboard
