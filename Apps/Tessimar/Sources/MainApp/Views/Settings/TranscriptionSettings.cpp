#include <Shared/Config/AppConfig.h>
#include <TessimarCore/Models/DictationPunctuationMode.h>
#include <TessimarCore/Models/LanguageVariantPreferences.h>
#include <TessimarCore/Models/LocalizedStrings.h>
#include <TessimarCore/Models/PreferredLanguagesResolver.h>
#include <TessimarCore/Models/TranslationLanguage.h>

#include <QVariantMap>

#include <MainApp/Views/Settings/TranscriptionSettings.h>

namespace OrvoKeyboard {

using TessimarCore::DictationPunctuationMode;
using TessimarCore::LanguageVariantPreferenceGroup;
using TessimarCore::LanguageVariantPreferences;
using TessimarCore::LocalizedStrings;
using TessimarCore::TranslationLanguage;

TranscriptionSettings::TranscriptionSettings(Collaborators collaborators, QObject* parent)
    : QObject(parent)
    , m_shared(std::move(collaborators.shared))
    , m_groups(collaborators.languageVariantGroups.value_or(LanguageVariantPreferences::groups()))
    , m_locale(collaborators.locale.value_or(TessimarCore::LocaleParts::current()))
    , m_preferredLanguages(
          collaborators.preferredLanguages.value_or(TessimarCore::PreferredLanguagesResolver::resolved())) {}

bool TranscriptionSettings::autoPauseBackgroundMedia() const {
    return m_shared->boolValue(autoPauseBackgroundMediaKey);
}

void TranscriptionSettings::setAutoPauseBackgroundMedia(bool enabled) {
    if (enabled == autoPauseBackgroundMedia())
        return;
    m_shared->set(enabled, autoPauseBackgroundMediaKey);
    Q_EMIT autoPauseBackgroundMediaChanged();
}

QVariantList TranscriptionSettings::translationOptions() {
    QVariantList options;
    for (const TranslationLanguage& language : TranslationLanguage::allCases()) {
        if (language.id == TranslationLanguage::automatic().id)
            continue;
        options.append(QVariantMap{{QStringLiteral("id"), language.id},
                                   {QStringLiteral("displayName"), language.displayName}});
    }
    return options;
}

QString TranscriptionSettings::targetTranslationLanguage() const {
    return m_shared->string(AppConfig::targetTranslationLanguageKey)
        .value_or(TranslationLanguage::smartDefault().id);
}

void TranscriptionSettings::setTargetTranslationLanguage(const QString& id) {
    if (id == targetTranslationLanguage())
        return;
    m_shared->set(id, AppConfig::targetTranslationLanguageKey);
    Q_EMIT targetTranslationLanguageChanged();
}

QString TranscriptionSettings::punctuationModeRawValue() const {
    return m_shared->string(DictationPunctuationMode::userDefaultsKey)
        .value_or(DictationPunctuationMode(DictationPunctuationMode::smart).rawValue());
}

bool TranscriptionSettings::replacePunctuationWithSpaces() const {
    return punctuationModeRawValue() == DictationPunctuationMode(DictationPunctuationMode::spaces).rawValue();
}

void TranscriptionSettings::setReplacePunctuationWithSpaces(bool on) {
    setPunctuationMode(
        DictationPunctuationMode(on ? DictationPunctuationMode::spaces : DictationPunctuationMode::smart)
            .rawValue());
}

bool TranscriptionSettings::trimSentenceFinalPunctuation() const {
    return punctuationModeRawValue() ==
           DictationPunctuationMode(DictationPunctuationMode::noSentenceFinalPunctuation).rawValue();
}

void TranscriptionSettings::setTrimSentenceFinalPunctuation(bool on) {
    setPunctuationMode(DictationPunctuationMode(on ? DictationPunctuationMode::noSentenceFinalPunctuation
                                                   : DictationPunctuationMode::smart)
                           .rawValue());
}

void TranscriptionSettings::setPunctuationMode(const QString& rawValue) {
    m_shared->set(rawValue, DictationPunctuationMode::userDefaultsKey);
    Q_EMIT punctuationModeChanged();
}

void TranscriptionSettings::loadLanguageVariantSelections() {
    m_languageVariantSelections.clear();
    for (const LanguageVariantPreferenceGroup& group : m_groups)
        m_languageVariantSelections.insert(
            group.id, LanguageVariantPreferences::selectedVariantID(group, m_shared.get(), m_locale,
                                                                    m_preferredLanguages));
    Q_EMIT languageVariantsChanged();
}

QString TranscriptionSettings::languageVariantSelection(const LanguageVariantPreferenceGroup& group) const {
    if (const auto found = m_languageVariantSelections.constFind(group.id);
        found != m_languageVariantSelections.cend())
        return *found;
    return LanguageVariantPreferences::selectedVariantID(group, m_shared.get(), m_locale,
                                                         m_preferredLanguages);
}

QVariantList TranscriptionSettings::languageVariantRows() const {
    QVariantList rows;
    for (const LanguageVariantPreferenceGroup& group : m_groups) {
        QVariantList options;
        for (const auto& variant : group.variants)
            options.append(QVariantMap{{QStringLiteral("id"), variant.id},
                                       {QStringLiteral("key"), variant.displayNameKey}});
        rows.append(QVariantMap{{QStringLiteral("id"), group.id},
                                {QStringLiteral("title"), languageVariantTitle(group)},
                                {QStringLiteral("subtitle"), languageVariantSubtitle(group.id)},
                                {QStringLiteral("options"), options},
                                {QStringLiteral("showsDivider"), group.id != m_groups.last().id}});
    }
    return rows;
}

QVariantMap TranscriptionSettings::languageVariantSelectionMap() const {
    QVariantMap selections;
    for (const LanguageVariantPreferenceGroup& group : m_groups)
        selections.insert(group.id, languageVariantSelection(group));
    return selections;
}

void TranscriptionSettings::selectLanguageVariant(const QString& groupId, const QString& variantId) {
    for (const LanguageVariantPreferenceGroup& group : m_groups) {
        if (group.id != groupId || !group.variant(variantId))
            continue;
        m_languageVariantSelections.insert(group.id, variantId);
        LanguageVariantPreferences::setSelectedVariantID(variantId, group, m_shared.get());
        Q_EMIT languageVariantsChanged();
        return;
    }
}

QString TranscriptionSettings::languageVariantTitle(const LanguageVariantPreferenceGroup& group) {
    if (group.id == QLatin1String("zh"))
        return LocalizedStrings::localized(QStringLiteral("settings.languageVariant.chinese.title"));
    if (group.id == QLatin1String("en"))
        return LocalizedStrings::localized(QStringLiteral("settings.languageVariant.english.title"));
    return group.displayName;
}

QString TranscriptionSettings::languageVariantSubtitle(const QString& groupId) {
    if (groupId == QLatin1String("zh"))
        return LocalizedStrings::localized(QStringLiteral("settings.languageVariant.chinese.subtitle"));
    if (groupId == QLatin1String("en"))
        return LocalizedStrings::localized(QStringLiteral("settings.languageVariant.english.subtitle"));
    return LocalizedStrings::localized(QStringLiteral("settings.languageVariant.subtitle"));
}

} // namespace OrvoKeyboard
