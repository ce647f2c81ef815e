#pragma once

#include <QJsonObject>
#include <QMap>
#include <QString>

#include <optional>

namespace TessimarCore {

// The speech service's whole-session result ("transcription.completed"), decoded strictly.
struct StreamingTranscriptionResult {
    enum class ExecutionMode { earlyRaw, blockingRefine };

    // The refinement the result was produced for.
    struct Intent {
        QString kind;
        QString mode;
        std::optional<QString> translationLanguage;
        QMap<QString, QString> languageVariantPreferences;

        // Throws CommonKit::DecodingError for a missing or null required key or a value of the wrong type.
        static Intent fromJson(const QJsonObject& json);
        friend bool operator==(const Intent&, const Intent&) = default;
    };

    QString sessionID;
    std::optional<QString> clientSessionID;
    QString resultID;
    QString text;
    ExecutionMode executionMode = ExecutionMode::blockingRefine;
    Intent intent;

    // Reads "text", "intent", "session_id", "client_session_id", "result_id" and "execution_mode"
    // ("early_raw" or "blocking_refine"); other keys are ignored. Throws CommonKit::DecodingError for a
    // missing or null required key, a value of the wrong type (optional keys included) or an unknown mode.
    static StreamingTranscriptionResult fromJson(const QJsonObject& json);

    static QString rawValue(ExecutionMode mode);

    friend bool operator==(const StreamingTranscriptionResult&,
                           const StreamingTranscriptionResult&) = default;
};

} // namespace TessimarCore
