#pragma once

#include <TessimarCore/Models/OrvoEcho/OrvoEchoErrorCode.h>

#include <QtGlobal>

#include <optional>
#include <variant>

namespace OrvoKeyboard {

// What one attempt of an echo-assistant reply reports: it started, published a reply, or failed.
struct OrvoEchoReplyTelemetryEvent {
    struct Started {
        qint64 clientTurnIndex = 0;
        bool isReplyRetry = false;
        friend bool operator==(const Started&, const Started&) = default;
    };
    struct Published {
        qint64 clientTurnIndex = 0;
        bool isReplyRetry = false;
        // Measured by the client.
        qint64 clientReplyMs = 0;
        qint64 replyCharacterCount = 0;
        bool canContinue = false;
        std::optional<qint64> usedTurnPairs;
        std::optional<qint64> maxTurnPairs;
        friend bool operator==(const Published&, const Published&) = default;
    };
    struct Failed {
        qint64 clientTurnIndex = 0;
        bool isReplyRetry = false;
        qint64 clientReplyMs = 0;
        TessimarCore::OrvoEchoErrorCode errorCode = TessimarCore::OrvoEchoErrorCode::replyUnavailable;
        bool replyRetrySupported = false;
        friend bool operator==(const Failed&, const Failed&) = default;
    };

    std::variant<Started, Published, Failed> event;

    friend bool operator==(const OrvoEchoReplyTelemetryEvent&, const OrvoEchoReplyTelemetryEvent&) = default;
};

} // namespace OrvoKeyboard
