#pragma once

#include <QJsonObject>
#include <QMap>
#include <QString>
#include <QUuid>

#include <optional>

namespace CommonAuth {

// The application's short version, or nothing when it has none: the default `clientVersion` of the refine
// requests.
std::optional<QString> defaultRefineClientVersion();

// Refine a raw dictation transcript.
struct DictationRefineRequest {
    static inline const QString kind = QStringLiteral("dictation");

    QString transcription;
    // The output mode's name in lower case ("prompt", "direct", "chat", "bash").
    QString mode;
    std::optional<QString> translationLanguage;
    // Variant-group identifier to chosen variant, sent with the keys unchanged.
    std::optional<QMap<QString, QString>> languageVariantPreferences;
    std::optional<QString> modelHint;
    std::optional<QString> clientVersion = defaultRefineClientVersion();
    // Sent as the header "x-orvo-client-session-id", never in the body.
    std::optional<QUuid> clientSessionID;

    // The body without a response detail.
    QJsonObject toJson() const;
};

} // namespace CommonAuth
