#pragma once

#include <CommonSettings/UserDefaults.h>
#include <TessimarCore/Models/LanguageVariantPreferenceGroup.h>
#include <TessimarCore/Models/LocaleParts.h>

#include <QList>
#include <QMap>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>

#include <memory>
#include <optional>

namespace OrvoKeyboard {

// The settings page's transcription and language-variant cards: whether other media pause while
// recording, the translation target, the punctuation style as two switches that exclude each other, and
// the written variant of each output language. All of it lives in the App Group suite, where the helper
// reads it at its next use; nothing is announced. Main thread only.
class TranscriptionSettings : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool autoPauseBackgroundMedia READ autoPauseBackgroundMedia WRITE setAutoPauseBackgroundMedia
                   NOTIFY autoPauseBackgroundMediaChanged)
    // [{"id", "displayName"}]: every target but the automatic one, in table order.
    Q_PROPERTY(QVariantList translationOptions READ translationOptions CONSTANT)
    Q_PROPERTY(QString targetTranslationLanguage READ targetTranslationLanguage WRITE
                   setTargetTranslationLanguage NOTIFY targetTranslationLanguageChanged)
    Q_PROPERTY(bool replacePunctuationWithSpaces READ replacePunctuationWithSpaces WRITE
                   setReplacePunctuationWithSpaces NOTIFY punctuationModeChanged)
    Q_PROPERTY(bool trimSentenceFinalPunctuation READ trimSentenceFinalPunctuation WRITE
                   setTrimSentenceFinalPunctuation NOTIFY punctuationModeChanged)
    // One row per group: {"id", "title", "subtitle", "options": [{"id", "key"}], "showsDivider"}; titles and
    // subtitles are localised. The rows stay while choices change, so a menu is never rebuilt under the
    // pointer.
    Q_PROPERTY(QVariantList languageVariantRows READ languageVariantRows CONSTANT)
    // Each group's chosen variant, by group id.
    Q_PROPERTY(
        QVariantMap languageVariantSelections READ languageVariantSelectionMap NOTIFY languageVariantsChanged)

public:
    static inline const QString autoPauseBackgroundMediaKey =
        QStringLiteral("OrvoKeyboard.AutoPauseBackgroundMedia");

    struct Collaborators {
        // The App Group suite.
        std::shared_ptr<CommonSettings::UserDefaults> shared;
        // Default: LanguageVariantPreferences::groups().
        std::optional<QList<TessimarCore::LanguageVariantPreferenceGroup>> languageVariantGroups;
        // Default: the process locale and the resolved preferred languages.
        std::optional<TessimarCore::LocaleParts> locale;
        std::optional<QStringList> preferredLanguages;
    };

    explicit TranscriptionSettings(Collaborators collaborators, QObject* parent = nullptr);

    bool autoPauseBackgroundMedia() const;
    void setAutoPauseBackgroundMedia(bool enabled);
    static QVariantList translationOptions();
    // The stored target, or the default for this locale (not stored).
    QString targetTranslationLanguage() const;
    void setTargetTranslationLanguage(const QString& id);
    QString punctuationModeRawValue() const;
    bool replacePunctuationWithSpaces() const;
    void setReplacePunctuationWithSpaces(bool on);
    bool trimSentenceFinalPunctuation() const;
    void setTrimSentenceFinalPunctuation(bool on);

    // Reads every group's stored variant again (a missing or stale one is replaced by its default).
    void loadLanguageVariantSelections();
    // A group's variant: the one read last, else the stored one.
    QString languageVariantSelection(const TessimarCore::LanguageVariantPreferenceGroup& group) const;
    QVariantList languageVariantRows() const;
    QVariantMap languageVariantSelectionMap() const;
    // Stores the variant when the group has it; nothing otherwise.
    Q_INVOKABLE void selectLanguageVariant(const QString& groupId, const QString& variantId);

    static QString languageVariantTitle(const TessimarCore::LanguageVariantPreferenceGroup& group);
    static QString languageVariantSubtitle(const QString& groupId);

Q_SIGNALS:
    void autoPauseBackgroundMediaChanged();
    void targetTranslationLanguageChanged();
    void punctuationModeChanged();
    void languageVariantsChanged();

private:
    void setPunctuationMode(const QString& rawValue);

    std::shared_ptr<CommonSettings::UserDefaults> m_shared;
    QList<TessimarCore::LanguageVariantPreferenceGroup> m_groups;
    TessimarCore::LocaleParts m_locale;
    QStringList m_preferredLanguages;
    QMap<QString, QString> m_languageVariantSelections;
};

} // namespace OrvoKeyboard
