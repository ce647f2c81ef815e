#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace TessimarCore {

// The system prompt that tells a recogniser about the user's environment, dictionary and likely texts,
// and the test that catches a recogniser answering with its prompt instead of a transcript. The
// dictionary line ends with a marker word no one dictates, so an echo of it is recognised by the marker.
// Pure functions, callable from any thread.
class ASRSystemPrompt {
public:
    static inline const QString defaultSystemPrompt =
        QStringLiteral("You are a speech recognition system. Transcribe the audio accurately.");
    // 15 upper-case letters and digits that ordinary speech cannot produce.
    static inline const QString dictionarySentinel = QStringLiteral("QZX7VKJ4WPMT9RB");

    // The lines, in order: the environment context as given, "User dictionary: " with the trimmed
    // non-empty terms and the sentinel, "Reference texts: " with the texts as given; nothing when no
    // line applies.
    static std::optional<QString> buildASRSystemPrompt(const std::optional<QStringList>& dictionary,
                                                       const std::optional<QString>& environmentContext,
                                                       const std::optional<QStringList>& referenceTexts);
    static std::optional<QString> buildASRSystemPrompt(const std::optional<QStringList>& dictionary,
                                                       const std::optional<QStringList>& referenceTexts) {
        return buildASRSystemPrompt(dictionary, std::nullopt, referenceTexts);
    }

    // True when the dictionary has a non-blank term and the transcript, lower-cased and reduced to a-z
    // and 0-9, contains the lower-cased sentinel.
    static bool isASRHallucination(const QString& transcript, const std::optional<QStringList>& dictionary);

    // The dictionary terms trimmed of white space and line breaks, blank ones dropped, order and
    // duplicates kept.
    static QStringList trimmedTerms(const std::optional<QStringList>& dictionary);
};

} // namespace TessimarCore
