#include <CommonKit/LogKit.h>
#include <Shared/Config/AppConfig.h>
#include <Shared/InterProcess/InterProcessChannel.h>
#include <TessimarCore/Models/LocalizedStrings.h>
#include <TessimarCore/Models/TranslationLanguage.h>

#include <QVariantMap>

#include <MainApp/Views/Onboarding/Steps/PracticeStepModel.h>

namespace OrvoKeyboard {

using TessimarCore::KeyboardShortcut;
using TessimarCore::LocalizedStrings;
using TessimarCore::TranslationLanguage;

namespace {

// The targets the picker offers: every one but the automatic target, in the table's order.
std::vector<TranslationLanguage> practiceTranslationTargets() {
    std::vector<TranslationLanguage> languages;
    for (const TranslationLanguage& language : TranslationLanguage::allCases())
        if (language.id != TranslationLanguage::automatic().id)
            languages.push_back(language);
    return languages;
}

} // namespace

PracticeStepModel::PracticeStepModel(const PracticeScreen& screen, Collaborators collaborators,
                                     QObject* parent)
    : QObject(parent)
    , m_screen(screen)
    , m_channel(collaborators.channel)
    , m_sharedDefaults(collaborators.sharedDefaults ? std::move(collaborators.sharedDefaults)
                                                    : AppConfig::sharedDefaults())
    , m_shortcutConfig(TessimarCore::ShortcutConfiguration::load(
          collaborators.suiteName.isEmpty() ? AppConfig::appGroupId() : collaborators.suiteName)) {}

QString PracticeStepModel::text(const QString& key) const {
    if (key.endsWith(QLatin1String(" %@")))
        return LocalizedStrings::localized(key, {voiceInputShortcutName()});
    return LocalizedStrings::localized(key);
}

QString PracticeStepModel::title() const {
    return text(m_screen.titleKey);
}

QString PracticeStepModel::description() const {
    return text(m_screen.descriptionKey);
}

QString PracticeStepModel::trySaying() const {
    return text(m_screen.trySayingKey);
}

QString PracticeStepModel::sample() const {
    return text(m_screen.sampleKey);
}

QString PracticeStepModel::appName() const {
    return text(m_screen.appNameKey);
}

QString PracticeStepModel::placeholder() const {
    return m_screen.placeholderKey.isEmpty() ? QString() : text(m_screen.placeholderKey);
}

QString PracticeStepModel::initialText() const {
    return m_screen.initialTextKey.isEmpty() ? QString() : text(m_screen.initialTextKey);
}

QStringList PracticeStepModel::steps() const {
    QStringList rows;
    for (qsizetype index = 0; index < m_screen.stepKeys.size(); ++index) {
        const QString& key = m_screen.stepKeys.at(index);
        const QString argument = m_screen.stepArguments.value(index);
        if (argument.isEmpty())
            rows.append(LocalizedStrings::localized(key));
        else
            rows.append(LocalizedStrings::localized(key, {argument == QLatin1String("translation")
                                                              ? translationShortcutName()
                                                              : voiceInputShortcutName()}));
    }
    return rows;
}

QStringList PracticeStepModel::extras() const {
    QStringList texts;
    for (const QString& key : m_screen.extraKeys)
        texts.append(text(key));
    return texts;
}

QString PracticeStepModel::voiceInputShortcutName() const {
    return (m_shortcutConfig.primaryModifiers.isEmpty() ? KeyboardShortcut::fn()
                                                        : m_shortcutConfig.primaryModifiers.first())
        .displayString();
}

QString PracticeStepModel::translationShortcutName() const {
    return (m_shortcutConfig.translationToggle.isEmpty() ? KeyboardShortcut::fnShift()
                                                         : m_shortcutConfig.translationToggle.first())
        .displayString();
}

QString PracticeStepModel::statusText() const {
    return m_hasCompletedAction
               ? LocalizedStrings::localized(QStringLiteral("onboarding.practice.status.completed"))
               : LocalizedStrings::localized(QStringLiteral("onboarding.practice.status.waiting %@"),
                                             {voiceInputShortcutName()});
}

QVariantList PracticeStepModel::languages() const {
    QVariantList entries;
    for (const TranslationLanguage& language : practiceTranslationTargets())
        entries.append(
            QVariantMap{{QStringLiteral("id"), language.id}, {QStringLiteral("name"), language.displayName}});
    return entries;
}

QString PracticeStepModel::targetLanguage() const {
    return m_sharedDefaults->string(AppConfig::targetTranslationLanguageKey)
        .value_or(TranslationLanguage::smartDefault().id);
}

int PracticeStepModel::targetLanguageIndex() const {
    const QString target = targetLanguage();
    const std::vector<TranslationLanguage> languages = practiceTranslationTargets();
    for (std::size_t index = 0; index < languages.size(); ++index)
        if (languages[index].id == target)
            return int(index);
    return -1;
}

void PracticeStepModel::chooseLanguage(const QString& id) {
    m_sharedDefaults->set(id, AppConfig::targetTranslationLanguageKey);
    Q_EMIT targetLanguageChanged();
}

void PracticeStepModel::appeared() {
    disconnect(m_listener);
    if (!m_channel)
        return;
    // The channel hears the helper alone; any completion it sends counts.
    m_listener = connect(m_channel, &InterProcessChannel::received, this,
                         [this](const QString& name, const std::optional<QString>&, const QVariantMap&) {
                             if (name == AppConfig::transcriptionCompleteNotification())
                                 transcriptionCompleted();
                         });
}

void PracticeStepModel::transcriptionCompleted() {
    if (m_hasCompletedAction)
        return;
    m_hasCompletedAction = true;
    CommonKit::logInfo(completionLogLine, m_screen.category);
    Q_EMIT completedChanged();
}

} // namespace OrvoKeyboard
