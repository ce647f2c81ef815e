#include <TessimarCore/Models/LocalizedStrings.h>

#include <MainApp/Views/Sidebar/SidebarTab.h>

namespace OrvoKeyboard::SidebarTabs {

QList<SidebarTab> all() {
    return {SidebarTab::dashboard, SidebarTab::history, SidebarTab::dictionary, SidebarTab::settings};
}

QString rawValue(SidebarTab tab) {
    switch (tab) {
    case SidebarTab::dashboard:
        return QStringLiteral("dashboard");
    case SidebarTab::history:
        return QStringLiteral("history");
    case SidebarTab::dictionary:
        return QStringLiteral("dictionary");
    case SidebarTab::settings:
        break;
    }
    return QStringLiteral("settings");
}

std::optional<SidebarTab> fromRawValue(const QString& rawValue) {
    for (const SidebarTab tab : all())
        if (SidebarTabs::rawValue(tab) == rawValue)
            return tab;
    return std::nullopt;
}

QString titleKey(SidebarTab tab) {
    return QStringLiteral("sidebar.") + rawValue(tab);
}

QString label(SidebarTab tab) {
    return TessimarCore::LocalizedStrings::localized(titleKey(tab));
}

QString symbolName(SidebarTab tab) {
    switch (tab) {
    case SidebarTab::dashboard:
        return QStringLiteral("rectangle.3.group");
    case SidebarTab::history:
        return QStringLiteral("clock");
    case SidebarTab::dictionary:
        return QStringLiteral("book.closed");
    case SidebarTab::settings:
        break;
    }
    return QStringLiteral("gearshape");
}

QString screenName(SidebarTab tab) {
    QString name = rawValue(tab);
    name[0] = name[0].toUpper();
    return name;
}

} // namespace OrvoKeyboard::SidebarTabs
