#pragma once

#include <QJsonValue>
#include <QLocale>
#include <QString>

#include <optional>
#include <vector>

namespace TessimarCore {

// A target language of translation dictation, or the automatic target. Identity is the id alone; it is
// also the raw, stored and wire value ("ChineseTraditional"); the JSON form is that one string.
struct TranslationLanguage {
    QString id;
    // A system symbol name shown beside the language.
    QString icon;
    // The name in the language's own script.
    QString displayName;
    // An English label with the native name in parentheses; empty for the automatic target.
    QString languageLabel;

    static const TranslationLanguage& automatic();
    static const TranslationLanguage& chinese();
    static const TranslationLanguage& chineseTraditional();
    static const TranslationLanguage& cantoneseTraditional();
    static const TranslationLanguage& cantoneseSimplified();
    static const TranslationLanguage& english();
    static const TranslationLanguage& japanese();
    static const TranslationLanguage& korean();
    static const TranslationLanguage& french();
    static const TranslationLanguage& spanish();
    static const TranslationLanguage& german();
    static const TranslationLanguage& russian();
    static const TranslationLanguage& portuguese();
    static const TranslationLanguage& italian();
    static const TranslationLanguage& thai();
    static const TranslationLanguage& vietnamese();
    static const TranslationLanguage& indonesian();
    static const TranslationLanguage& arabic();

    // The 18 targets, the automatic one first.
    static const std::vector<TranslationLanguage>& allCases();
    // Exact, case-sensitive id; also accepts the legacy id "Cantonese" (Traditional Cantonese).
    static std::optional<TranslationLanguage> fromRawValue(const QString& rawValue);
    // The default for a user who has not chosen: Chinese for an English (or unknown) locale, English
    // for every other language.
    static const TranslationLanguage& smartDefault(const QLocale& locale = QLocale());

    QString rawValue() const { return id; }
    // The value requests carry; none for the automatic target.
    std::optional<QString> apiValue() const;
    bool isAutomatic() const { return id == automatic().id; }

    QJsonValue toJson() const { return id; }
    // Looks the string up by id, without the legacy alias; throws CommonKit::DecodingError
    // ("Unknown TranslationLanguage: " + the value) otherwise.
    static TranslationLanguage fromJson(const QJsonValue& json);

    friend bool operator==(const TranslationLanguage& a, const TranslationLanguage& b) {
        return a.id == b.id;
    }
};

inline size_t qHash(const TranslationLanguage& language, size_t seed = 0) {
    return qHash(language.id, seed);
}

} // namespace TessimarCore
