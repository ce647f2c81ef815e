#include <CommonSettings/UserDefaults.h>
#include <TessimarCore/Models/LanguageVariantPreferences.h>
#include <TessimarCore/Models/PreferredLanguagesResolver.h>
#include <TessimarCore/Services/Language/LanguageIdentifier.h>
#include <TessimarCore/TessimarCoreConfig.h>

#include <memory>
#include <mutex>
#include <unicode/translit.h>
#include <unicode/unistr.h>

namespace TessimarCore {
namespace {

LanguageVariantOption option(const char* id, const char* displayName, const char* key) {
    return {QString::fromUtf8(id), QString::fromUtf8(displayName), QString::fromUtf8(key)};
}

// The suite to use: the one given, or the core package's.
class Suite {
public:
    explicit Suite(CommonSettings::UserDefaults* given)
        : m_owned(given ? nullptr : TessimarCoreConfig::defaults())
        , m_defaults(given ? given : m_owned.get()) {}
    CommonSettings::UserDefaults* operator->() const { return m_defaults; }

private:
    std::shared_ptr<CommonSettings::UserDefaults> m_owned;
    CommonSettings::UserDefaults* m_defaults;
};

QString defaultChineseVariant(const LocaleParts& locale) {
    const QString language = locale.language.value_or(QString());
    if (language != QLatin1String("zh") && language != QLatin1String("cmn") &&
        language != QLatin1String("yue"))
        return QStringLiteral("zh-Hans-CN");
    const QString script = locale.script.value_or(QString());
    const QString region = locale.region.value_or(QString());
    const bool hongKongStyle =
        language == QLatin1String("yue") || region == QLatin1String("HK") || region == QLatin1String("MO");
    if (script == QLatin1String("hans"))
        return QStringLiteral("zh-Hans-CN");
    if (script == QLatin1String("hant"))
        return hongKongStyle ? QStringLiteral("zh-Hant-HK") : QStringLiteral("zh-Hant-TW");
    if (hongKongStyle)
        return QStringLiteral("zh-Hant-HK");
    return region == QLatin1String("TW") ? QStringLiteral("zh-Hant-TW") : QStringLiteral("zh-Hans-CN");
}

QString defaultEnglishVariant(const QStringList& preferredLanguages) {
    static const QStringList britishRegions{QStringLiteral("GB"), QStringLiteral("IE"), QStringLiteral("AU"),
                                            QStringLiteral("NZ"), QStringLiteral("HK"), QStringLiteral("SG"),
                                            QStringLiteral("IN"), QStringLiteral("MY"), QStringLiteral("ZA")};
    for (const QString& tag : preferredLanguages) {
        const LocaleParts locale = LocaleParts::fromIdentifier(tag);
        if (locale.language != QLatin1String("en"))
            continue;
        return locale.region && britishRegions.contains(*locale.region) ? QStringLiteral("en-GB")
                                                                        : QStringLiteral("en-US");
    }
    return QStringLiteral("en-US");
}

bool containsHan(const QString& text) {
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if ((u >= 0x4E00 && u <= 0x9FFF) || (u >= 0x3400 && u <= 0x4DBF) || (u >= 0xF900 && u <= 0xFAFF))
            return true;
    }
    return false;
}

bool containsKana(const QString& text) {
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if ((u >= 0x3040 && u <= 0x30FF) || (u >= 0x31F0 && u <= 0x31FF))
            return true;
    }
    return false;
}

} // namespace

const LanguageVariantPreferenceGroup& LanguageVariantPreferences::chinese() {
    static const LanguageVariantPreferenceGroup group{
        QStringLiteral("zh"),
        QStringLiteral("中文输出"),
        {option("zh-Hans-CN", "简体中文", "settings.languageVariant.option.zhHansCN"),
         option("zh-Hant-TW", "繁體中文（台灣）", "settings.languageVariant.option.zhHantTW"),
         option("zh-Hant-HK", "繁體中文（香港）", "settings.languageVariant.option.zhHantHK")}};
    return group;
}

const LanguageVariantPreferenceGroup& LanguageVariantPreferences::english() {
    static const LanguageVariantPreferenceGroup group{
        QStringLiteral("en"),
        QStringLiteral("English Output"),
        {option("en-US", "English (US)", "settings.languageVariant.option.enUS"),
         option("en-GB", "English (UK)", "settings.languageVariant.option.enGB")}};
    return group;
}

const QList<LanguageVariantPreferenceGroup>& LanguageVariantPreferences::groups() {
    static const QList<LanguageVariantPreferenceGroup> all{chinese(), english()};
    return all;
}

QString LanguageVariantPreferences::defaultVariantID(const LanguageVariantPreferenceGroup& group,
                                                     const LocaleParts& locale,
                                                     const QStringList& preferredLanguages) {
    if (group.id == QLatin1String("zh"))
        return defaultChineseVariant(locale);
    if (group.id == QLatin1String("en"))
        return defaultEnglishVariant(preferredLanguages);
    return group.variants.isEmpty() ? QString() : group.variants.first().id;
}

QString LanguageVariantPreferences::selectedVariantID(const LanguageVariantPreferenceGroup& group,
                                                      CommonSettings::UserDefaults* defaults,
                                                      const LocaleParts& locale,
                                                      const QStringList& preferredLanguages) {
    const Suite suite(defaults);
    const QString key = userDefaultsKey(group.id);
    if (const auto stored = suite->string(key); stored && group.variant(*stored))
        return *stored;
    const QString fallback = defaultVariantID(group, locale, preferredLanguages);
    suite->set(fallback, key);
    return fallback;
}

void LanguageVariantPreferences::setSelectedVariantID(const QString& variantId,
                                                      const LanguageVariantPreferenceGroup& group,
                                                      CommonSettings::UserDefaults* defaults) {
    if (group.variant(variantId))
        Suite(defaults)->set(variantId, userDefaultsKey(group.id));
}

void LanguageVariantPreferences::initializeIfNeeded(CommonSettings::UserDefaults* defaults,
                                                    const LocaleParts& locale,
                                                    const QStringList& preferredLanguages) {
    const Suite suite(defaults);
    const qint64 version = suite->integer(initializationVersionKey);
    for (const LanguageVariantPreferenceGroup& group : groups()) {
        const QString key = userDefaultsKey(group.id);
        if (const auto stored = suite->string(key); !stored || !group.variant(*stored))
            suite->set(defaultVariantID(group, locale, preferredLanguages), key);
    }
    if (version < currentInitializationVersion)
        suite->set(currentInitializationVersion, initializationVersionKey);
}

LanguageVariantPreferences::Payload
LanguageVariantPreferences::requestPayload(CommonSettings::UserDefaults* defaults, const LocaleParts& locale,
                                           const QStringList& preferredLanguages) {
    Payload payload;
    for (const LanguageVariantPreferenceGroup& group : groups())
        payload.insert(group.id, selectedVariantID(group, defaults, locale, preferredLanguages));
    return payload;
}

std::optional<LanguageVariantPreferences::Payload> LanguageVariantPreferences::dictationRequestPayload(
    bool isEdit, const std::optional<TranslationLanguage>& translationLanguage,
    CommonSettings::UserDefaults* defaults, const LocaleParts& locale,
    const QStringList& preferredLanguages) {
    if (isEdit || (translationLanguage && !translationLanguage->isAutomatic()))
        return std::nullopt;
    return requestPayload(defaults, locale, preferredLanguages);
}

QString LanguageVariantPreferences::convertingToTraditional(const QString& text) {
    if (text.isEmpty())
        return text;
    // One shared transform; ICU transliterators are not safe for concurrent use.
    static std::mutex lock;
    static const std::unique_ptr<icu::Transliterator> transform = [] {
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::Transliterator> created(
            icu::Transliterator::createInstance(icu::UnicodeString("Hans-Hant"), UTRANS_FORWARD, status));
        return U_SUCCESS(status) ? std::move(created) : nullptr;
    }();
    if (!transform)
        return text;
    icu::UnicodeString converted(reinterpret_cast<const UChar*>(text.utf16()),
                                 static_cast<int32_t>(text.size()));
    {
        std::lock_guard guard(lock);
        transform->transliterate(converted);
    }
    return QString(reinterpret_cast<const QChar*>(converted.getBuffer()), converted.length());
}

bool LanguageVariantPreferences::looksStronglyJapanese(const QString& text) {
    if (containsKana(text))
        return true;
    double japanese = 0;
    double chinese = 0;
    for (const auto& hypothesis : LanguageIdentifier::hypotheses(text, 4)) {
        if (hypothesis.language == QLatin1String("ja"))
            japanese = std::max(japanese, hypothesis.probability);
        else if (PreferredLanguagesResolver::isChineseIdentifier(hypothesis.language))
            chinese = std::max(chinese, hypothesis.probability);
    }
    return japanese >= 0.8 && japanese > chinese;
}

QString LanguageVariantPreferences::applyingDictationOutputPreferences(
    const QString& text, const std::optional<Payload>& payload,
    const std::optional<QString>& detectedLanguage) {
    if (!payload || !payload->value(QStringLiteral("zh")).startsWith(QLatin1String("zh-Hant")))
        return text;
    const QString converted = convertingToTraditional(text);
    if (converted == text || !containsHan(text))
        return text;
    if (const auto detected = PreferredLanguagesResolver::normalizedIdentifier(detectedLanguage)) {
        if (PreferredLanguagesResolver::isChineseIdentifier(*detected))
            return converted;
        if (PreferredLanguagesResolver::isKnownNonChineseCJKIdentifier(*detected))
            return text;
    }
    return looksStronglyJapanese(text) ? text : converted;
}

} // namespace TessimarCore
