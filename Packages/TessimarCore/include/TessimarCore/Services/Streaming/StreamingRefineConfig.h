#pragma once

#include <QMap>
#include <QString>

#include <optional>

namespace TessimarCore {

// The server refinement a streaming session asks for. Equal only when every field, absent against
// present included, is equal.
struct StreamingRefineConfig {
    QString kind; // "dictation" or "edit"
    QString mode; // e.g. "direct"
    std::optional<QString> translationLanguage;
    std::optional<QMap<QString, QString>> languageVariantPreferences;
    std::optional<QString> modelHint;
    std::optional<QString> clientVersion = defaultClientVersion();
    std::optional<QString> selectedText;
    // Carried for the transcription session service; never sent.
    bool allowsEndToEndFallback = false;
    // Lets "session.create" ask for the early raw result.
    bool allowsEarlyRaw = false;

    // The program's short version; absent when it has none.
    static std::optional<QString> defaultClientVersion();

    friend bool operator==(const StreamingRefineConfig&, const StreamingRefineConfig&) = default;
};

} // namespace TessimarCore
