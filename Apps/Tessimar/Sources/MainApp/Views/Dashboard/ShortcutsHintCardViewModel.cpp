#include <Shared/Config/AppConfig.h>
#include <Shared/InterProcess/InterProcessChannel.h>
#include <TessimarCore/Models/LocalizedStrings.h>

#include <MainApp/Views/Dashboard/ShortcutsHintCardViewModel.h>

namespace OrvoKeyboard {

namespace {

using TessimarCore::KeyboardShortcut;
using TessimarCore::LocalizedStrings;
using TessimarCore::ShortcutConfiguration;

KeyboardShortcut mainShortcut(const QList<KeyboardShortcut>& list, const KeyboardShortcut& preset) {
    return list.isEmpty() ? preset : list.first();
}

ShortcutsHintCardViewModel::Item item(const char* icon, const char* tint, const char* titleKey,
                                      const KeyboardShortcut& shortcut) {
    return {QLatin1String(icon), QLatin1String(tint), LocalizedStrings::localized(QLatin1String(titleKey)),
            shortcut.keyCapLabels()};
}

} // namespace

ShortcutsHintCardViewModel::ShortcutsHintCardViewModel(Collaborators collaborators, QObject* parent)
    : QObject(parent)
    , m_suiteName(collaborators.suiteName.value_or(AppConfig::appGroupId()))
    , m_configuration(ShortcutConfiguration::load(m_suiteName)) {
    if (collaborators.channel)
        connect(collaborators.channel, &InterProcessChannel::received, this,
                [this](const QString& name, const std::optional<QString>& object, const QVariantMap&) {
                    if (!isReloadCommand(name, object))
                        return;
                    m_configuration = ShortcutConfiguration::load(m_suiteName);
                    Q_EMIT itemsChanged();
                });
}

QList<ShortcutsHintCardViewModel::Item>
ShortcutsHintCardViewModel::items(const ShortcutConfiguration& configuration) {
    QList<Item> shown;
    if (configuration.voiceInputEnabled)
        shown.append(item("mic.fill", "blue", "dashboard.shortcuts.record",
                          mainShortcut(configuration.primaryModifiers, KeyboardShortcut::fn())));
    if (configuration.handsFreeEnabled)
        shown.append(item("hand.raised.fill", "orange", "dashboard.shortcuts.handsFree",
                          mainShortcut(configuration.handsFreeToggle, KeyboardShortcut::fnSpace())));
    if (configuration.translationEnabled)
        shown.append(item("globe", "purple", "dashboard.shortcuts.translate",
                          mainShortcut(configuration.translationToggle, KeyboardShortcut::fnShift())));
    shown.append(item("xmark.circle", "secondary", "dashboard.shortcuts.cancel",
                      mainShortcut(configuration.cancelKey(), KeyboardShortcut::escape())));
    return shown;
}

bool ShortcutsHintCardViewModel::isReloadCommand(const QString& name, const std::optional<QString>& object) {
    return name == AppConfig::commandNotification() && object == reloadCommand;
}

QVariantList ShortcutsHintCardViewModel::itemsValue() const {
    QVariantList values;
    for (const Item& shown : items(m_configuration))
        values.append(QVariantMap{{QStringLiteral("icon"), shown.icon},
                                  {QStringLiteral("tint"), shown.tint},
                                  {QStringLiteral("title"), shown.title},
                                  {QStringLiteral("keys"), shown.keys}});
    return values;
}

} // namespace OrvoKeyboard
