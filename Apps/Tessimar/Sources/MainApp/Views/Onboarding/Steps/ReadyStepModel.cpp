#include <Shared/Config/AppConfig.h>
#include <TessimarCore/Models/LocalizedStrings.h>

#include <MainApp/Views/Onboarding/Steps/ReadyStepModel.h>

namespace OrvoKeyboard {

using TessimarCore::LocalizedStrings;

ReadyStepModel::ReadyStepModel(Collaborators collaborators, QObject* parent)
    : QObject(parent)
    , m_shortcutConfig(TessimarCore::ShortcutConfiguration::load(
          collaborators.suiteName.isEmpty() ? AppConfig::appGroupId() : collaborators.suiteName))
    , m_sharedDefaults(collaborators.sharedDefaults ? std::move(collaborators.sharedDefaults)
                                                    : AppConfig::sharedDefaults()) {}

QString ReadyStepModel::voiceInputShortcutName() const {
    // Right Control is the trigger key a desktop keyboard has in Fn's place.
    return m_shortcutConfig.primaryModifiers.isEmpty()
               ? TessimarCore::KeyboardShortcut::fn().displayString()
               : m_shortcutConfig.primaryModifiers.first().displayString();
}

QString ReadyStepModel::description() const {
    return LocalizedStrings::localized(QStringLiteral("onboarding.ready.description %@"),
                                       {voiceInputShortcutName()});
}

QStringList ReadyStepModel::tips() const {
    QStringList texts;
    for (const QString& key : tipKeys)
        texts.append(LocalizedStrings::localized(key));
    return texts;
}

QStringList ReadyStepModel::appKeys() const {
    const bool chinese = m_sharedDefaults->string(AppConfig::selectedLanguageKey)
                             .value_or(QStringLiteral("en"))
                             .startsWith(QLatin1String("zh"));
    QStringList keys;
    for (const char* name : {"notes", "safari", "chrome", "slack", "vscode", "cursor", "terminal", "chatgpt",
                             "word", "pages", "mail", "notion"})
        keys.append(QStringLiteral("onboarding.ready.app.") + QLatin1String(name));
    keys.append(chinese ? QStringLiteral("onboarding.ready.app.wechat")
                        : QStringLiteral("onboarding.ready.app.whatsapp"));
    keys.append(chinese ? QStringLiteral("onboarding.ready.app.feishu")
                        : QStringLiteral("onboarding.ready.app.telegram"));
    return keys;
}

QStringList ReadyStepModel::appNames() const {
    QStringList names;
    for (const QString& key : appKeys())
        names.append(LocalizedStrings::localized(key));
    return names;
}

QList<int> ReadyStepModel::revealDelays() const {
    QList<int> delays;
    for (int index = 0; index < appKeys().size(); ++index)
        delays.append(300 + 60 * index);
    return delays;
}

} // namespace OrvoKeyboard
