#pragma once

#include <QString>

#include <optional>

namespace OrvoKeyboard {

// A failure reason as a history record stores it: one of the known localisation keys, or the free text of
// earlier versions, which is mapped to a key by its content ("Transcription failed: " is looked through).
// The overlay maps the message of a live failure the same way.
class HistoryErrorReason {
public:
    // Stands for a failure whose reason is unknown or not one of the mapped texts.
    static inline const QString transcriptionFailedKey = QStringLiteral("history.transcriptionFailed");

    explicit HistoryErrorReason(const QString& stored);

    // The text to show: the localised text of the reason's key; a blank reason comes back unchanged.
    QString localizedText() const;
    // The localisation key that stands for the reason in feedback data; a blank reason gives
    // `transcriptionFailedKey`.
    QString feedbackKey() const;

private:
    QString m_stored;
    // None for a blank reason.
    std::optional<QString> m_key;
};

} // namespace OrvoKeyboard
