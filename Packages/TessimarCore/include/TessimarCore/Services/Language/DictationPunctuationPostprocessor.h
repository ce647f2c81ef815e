#pragma once

#include <TessimarCore/Models/DictationPunctuationMode.h>

#include <QString>
#include <QStringList>

#include <optional>

namespace CommonSettings {
class UserDefaults;
}

namespace TessimarCore {

// Applies the punctuation mode to a finished dictation text. Pure apart from reading the stored mode;
// safe from any thread.
class DictationPunctuationPostprocessor {
public:
    // The final-dictation rule: smart trims the text and drops the final full stop of a short utterance.
    static QString formatFinalDictation(const QString& text, DictationPunctuationMode mode,
                                        const std::optional<QString>& detectedLanguage,
                                        const QStringList& preferredLanguages);
    // The plain rule: smart leaves the text as it is.
    static QString apply(const QString& text, DictationPunctuationMode mode,
                         const std::optional<QString>& detectedLanguage,
                         const QStringList& preferredLanguages);
    // With the stored mode and the user's preferred languages.
    static QString formatFinalDictationUsingStoredMode(const QString& text,
                                                       CommonSettings::UserDefaults* defaults,
                                                       const std::optional<QString>& detectedLanguage);
    static QString applyStoredMode(const QString& text, CommonSettings::UserDefaults* defaults,
                                   const std::optional<QString>& detectedLanguage,
                                   const QStringList& preferredLanguages);
    // False when the spoken instruction of a voice edit is itself about punctuation.
    static bool shouldApplyToVoiceEditOutput(const std::optional<QString>& voiceInstruction);

    // The Chinese gate of the spaces mode: a Chinese preferred language, no non-Chinese detected language,
    // and Chinese characters or punctuation in the text.
    static bool shouldReplacePunctuationWithSpaces(const QString& text,
                                                   const std::optional<QString>& detectedLanguage,
                                                   const QStringList& preferredLanguages);
    static QString removingSentenceFinalPunctuation(const QString& text);
    static QString replacingPunctuationWithSpaces(const QString& text);
};

} // namespace TessimarCore
