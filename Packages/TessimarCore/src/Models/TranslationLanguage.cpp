#include <CommonKit/DecodingError.h>
#include <TessimarCore/Models/TranslationLanguage.h>

namespace TessimarCore {
namespace {

TranslationLanguage language(const char* id, const char* icon, const char* displayName,
                             const char* languageLabel) {
    return {QString::fromUtf8(id), QString::fromUtf8(icon), QString::fromUtf8(displayName),
            QString::fromUtf8(languageLabel)};
}

enum LanguageRow {
    automaticRow,
    chineseRow,
    chineseTraditionalRow,
    cantoneseTraditionalRow,
    cantoneseSimplifiedRow,
    englishRow,
    japaneseRow,
    koreanRow,
    frenchRow,
    spanishRow,
    germanRow,
    russianRow,
    portugueseRow,
    italianRow,
    thaiRow,
    vietnameseRow,
    indonesianRow,
    arabicRow,
};

const TranslationLanguage& row(LanguageRow index) {
    return TranslationLanguage::allCases()[static_cast<std::size_t>(index)];
}

} // namespace

const std::vector<TranslationLanguage>& TranslationLanguage::allCases() {
    static const std::vector<TranslationLanguage> cases{
        language("Auto", "globe", "Auto", ""),
        language("Chinese", "character.zh", "简体中文", "Chinese (简体中文)"),
        language("ChineseTraditional", "character.zh", "繁體中文", "Traditional Chinese (繁體中文)"),
        language("CantoneseTraditional", "character.zh", "繁體粵語",
                 "Cantonese in Traditional Chinese characters (繁體粵語)"),
        language("CantoneseSimplified", "character.zh", "简体粤语",
                 "Cantonese in Simplified Chinese characters (简体粤语)"),
        language("English", "a.circle", "English", "English"),
        language("Japanese", "character.ja", "日本語", "Japanese (日本語)"),
        language("Korean", "character.ko", "한국어", "Korean (한국어)"),
        language("French", "globe.europe.africa", "Français", "French (Français)"),
        language("Spanish", "globe.americas", "Español", "Spanish (Español)"),
        language("German", "globe.europe.africa", "Deutsch", "German (Deutsch)"),
        language("Russian", "globe.europe.africa", "Русский", "Russian (Русский)"),
        language("Portuguese", "globe.americas", "Português", "Portuguese (Português)"),
        language("Italian", "globe.europe.africa", "Italiano", "Italian (Italiano)"),
        language("Thai", "globe.asia.australia", "ไทย", "Thai (ไทย)"),
        language("Vietnamese", "globe.asia.australia", "Tiếng Việt", "Vietnamese (Tiếng Việt)"),
        language("Indonesian", "globe.asia.australia", "Bahasa Indonesia", "Indonesian (Bahasa Indonesia)"),
        language("Arabic", "globe.central.south.asia", "العربية", "Arabic (العربية)"),
    };
    return cases;
}

const TranslationLanguage& TranslationLanguage::automatic() {
    return row(automaticRow);
}
const TranslationLanguage& TranslationLanguage::chinese() {
    return row(chineseRow);
}
const TranslationLanguage& TranslationLanguage::chineseTraditional() {
    return row(chineseTraditionalRow);
}
const TranslationLanguage& TranslationLanguage::cantoneseTraditional() {
    return row(cantoneseTraditionalRow);
}
const TranslationLanguage& TranslationLanguage::cantoneseSimplified() {
    return row(cantoneseSimplifiedRow);
}
const TranslationLanguage& TranslationLanguage::english() {
    return row(englishRow);
}
const TranslationLanguage& TranslationLanguage::japanese() {
    return row(japaneseRow);
}
const TranslationLanguage& TranslationLanguage::korean() {
    return row(koreanRow);
}
const TranslationLanguage& TranslationLanguage::french() {
    return row(frenchRow);
}
const TranslationLanguage& TranslationLanguage::spanish() {
    return row(spanishRow);
}
const TranslationLanguage& TranslationLanguage::german() {
    return row(germanRow);
}
const TranslationLanguage& TranslationLanguage::russian() {
    return row(russianRow);
}
const TranslationLanguage& TranslationLanguage::portuguese() {
    return row(portugueseRow);
}
const TranslationLanguage& TranslationLanguage::italian() {
    return row(italianRow);
}
const TranslationLanguage& TranslationLanguage::thai() {
    return row(thaiRow);
}
const TranslationLanguage& TranslationLanguage::vietnamese() {
    return row(vietnameseRow);
}
const TranslationLanguage& TranslationLanguage::indonesian() {
    return row(indonesianRow);
}
const TranslationLanguage& TranslationLanguage::arabic() {
    return row(arabicRow);
}

std::optional<TranslationLanguage> TranslationLanguage::fromRawValue(const QString& rawValue) {
    if (rawValue == QLatin1String("Cantonese"))
        return cantoneseTraditional();
    for (const TranslationLanguage& language : allCases()) {
        if (language.id == rawValue)
            return language;
    }
    return std::nullopt;
}

const TranslationLanguage& TranslationLanguage::smartDefault(const QLocale& locale) {
    const QLocale::Language language = locale.language();
    if (language == QLocale::AnyLanguage || language == QLocale::C || language == QLocale::English)
        return chinese();
    return english();
}

std::optional<QString> TranslationLanguage::apiValue() const {
    if (isAutomatic())
        return std::nullopt;
    return id;
}

TranslationLanguage TranslationLanguage::fromJson(const QJsonValue& json) {
    const QString value = json.toString();
    if (json.isString()) {
        for (const TranslationLanguage& language : allCases()) {
            if (language.id == value)
                return language;
        }
    }
    throw CommonKit::DecodingError(QStringLiteral("Unknown TranslationLanguage: ") + value);
}

} // namespace TessimarCore
