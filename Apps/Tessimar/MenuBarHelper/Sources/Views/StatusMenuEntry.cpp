#include <TessimarCore/Models/LocalizedStrings.h>

#include <Views/StatusMenuEntry.h>

namespace OrvoKeyboardHelper {
namespace {

using TessimarCore::LocalizedStrings;
using Command = OrvoKeyboard::MainAppLaunchCommand::Command;

StatusMenuEntry page(const QString& key, Command command, QString shortcut = {}) {
    return {StatusMenuEntry::Kind::command, LocalizedStrings::localized(key), std::move(shortcut), command,
            true};
}

StatusMenuEntry separator() {
    return {StatusMenuEntry::Kind::separator, {}, {}, std::nullopt, true};
}

} // namespace

QString StatusMenuEntry::applicationName(const QString& variant) {
    QString name = LocalizedStrings::localized(QStringLiteral("app.name"));
    if (variant == QLatin1String("alpha"))
        name += QStringLiteral(".α");
    else if (variant == QLatin1String("beta"))
        name += QStringLiteral(" Beta");
    return name;
}

StatusMenuEntry
StatusMenuEntry::updateEntry(const std::optional<OrvoKeyboard::MenuBarUpdateState>& updateState) {
    StatusMenuEntry entry = page(QStringLiteral("statusMenu.checkUpdates"), Command::checkForUpdates);
    if (!updateState)
        return entry;
    if (updateState->isChecking)
        entry.title = LocalizedStrings::localized(QStringLiteral("statusMenu.checkingUpdates"));
    else if (updateState->availableVersion)
        entry.title = LocalizedStrings::localized(QStringLiteral("statusMenu.updateAvailable %@"))
                          .replace(QStringLiteral("%@"), *updateState->availableVersion);
    entry.enabled = updateState->canCheck && !updateState->isChecking;
    return entry;
}

QList<StatusMenuEntry>
StatusMenuEntry::entries(const QString& variant,
                         const std::optional<OrvoKeyboard::MenuBarUpdateState>& updateState) {
    StatusMenuEntry open = page(QStringLiteral("statusMenu.open %@"), Command::showMainWindow);
    open.title.replace(QStringLiteral("%@"), applicationName(variant));
    StatusMenuEntry settings =
        page(QStringLiteral("sidebar.settings"), Command::showSettings, QStringLiteral("Ctrl+,"));
    settings.title += QChar(0x2026);
    return {open,
            separator(),
            page(QStringLiteral("sidebar.dashboard"), Command::showDashboard),
            page(QStringLiteral("sidebar.history"), Command::showHistory),
            page(QStringLiteral("sidebar.dictionary"), Command::showDictionary),
            settings,
            separator(),
            updateEntry(updateState),
            separator(),
            {Kind::quit, LocalizedStrings::localized(QStringLiteral("common.quit")), QStringLiteral("Ctrl+Q"),
             std::nullopt, true}};
}

} // namespace OrvoKeyboardHelper
