#pragma once

#include <TessimarCore/Models/LanguageVariantPreferenceGroup.h>
#include <TessimarCore/Models/LocaleParts.h>
#include <TessimarCore/Models/TranslationLanguage.h>

#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

#include <optional>

namespace CommonSettings {
class UserDefaults;
}

namespace TessimarCore {

// The written variant the user chooses per output language (Chinese Simplified or Traditional, English
// US or UK spelling): stored per group in the shared defaults, defaulted from the locale and the
// preferred languages, sent with dictation requests as a map from group to variant, and applied to
// Chinese output on the device. Operations given no defaults suite use the core package's defaults
// (TessimarCoreConfig). Safe from any thread.
class LanguageVariantPreferences {
public:
    using Payload = QMap<QString, QString>;

    static inline const QString userDefaultsKeyPrefix =
        QStringLiteral("OrvoKeyboard.LanguageVariantPreference.");
    static inline const QString initializationVersionKey =
        QStringLiteral("OrvoKeyboard.LanguageVariantPreference.InitializationVersion");
    static constexpr int currentInitializationVersion = 1;

    static const LanguageVariantPreferenceGroup& chinese();
    static const LanguageVariantPreferenceGroup& english();
    static const QList<LanguageVariantPreferenceGroup>& groups();

    static QString userDefaultsKey(const QString& groupId) { return userDefaultsKeyPrefix + groupId; }

    static QString defaultVariantID(const LanguageVariantPreferenceGroup& group, const LocaleParts& locale,
                                    const QStringList& preferredLanguages);
    // The stored choice; a missing or stale one is replaced by the default, which is written back.
    static QString selectedVariantID(const LanguageVariantPreferenceGroup& group,
                                     CommonSettings::UserDefaults* defaults, const LocaleParts& locale,
                                     const QStringList& preferredLanguages);
    // Ignores an id that is not one of the group's variants.
    static void setSelectedVariantID(const QString& variantId, const LanguageVariantPreferenceGroup& group,
                                     CommonSettings::UserDefaults* defaults);
    // Repairs every group's stored choice and records the initialisation version.
    static void initializeIfNeeded(CommonSettings::UserDefaults* defaults, const LocaleParts& locale,
                                   const QStringList& preferredLanguages);
    // Every group's selected variant.
    static Payload requestPayload(CommonSettings::UserDefaults* defaults, const LocaleParts& locale,
                                  const QStringList& preferredLanguages);
    // The payload a dictation carries: none for edits and for a real translation target.
    static std::optional<Payload>
    dictationRequestPayload(bool isEdit, const std::optional<TranslationLanguage>& translationLanguage,
                            CommonSettings::UserDefaults* defaults, const LocaleParts& locale,
                            const QStringList& preferredLanguages);
    // Converts Chinese output to Traditional characters when the request chose a Traditional variant,
    // unless the text is (or looks) Japanese.
    static QString applyingDictationOutputPreferences(const QString& text,
                                                      const std::optional<Payload>& payload,
                                                      const std::optional<QString>& detectedLanguage);

    // Simplified to Traditional Han (ICU "Hans-Hant"); the text unchanged when the transform fails.
    static QString convertingToTraditional(const QString& text);
    // Kana, or a confident Japanese identification ahead of Chinese.
    static bool looksStronglyJapanese(const QString& text);
};

} // namespace TessimarCore
