#pragma once

#include <TessimarCore/Models/OrvoEcho/OrvoEchoWebSearchMode.h>

#include <QByteArray>
#include <QString>

#include <optional>

namespace OrvoKeyboard {

// The body the echo assistant sends for one turn: "session_id", "turn_id", "prompt", then "locale",
// "client_version" and "web_search" ("none", "auto" or "required") when present, in that order.
struct OrvoEchoRequest {
    QString sessionId;
    QString turnId;
    QString prompt;
    std::optional<QString> locale;
    std::optional<QString> clientVersion;
    std::optional<TessimarCore::OrvoEchoWebSearchMode> webSearch;

    // Compact JSON.
    QByteArray encoded() const;

    friend bool operator==(const OrvoEchoRequest&, const OrvoEchoRequest&) = default;
};

} // namespace OrvoKeyboard
