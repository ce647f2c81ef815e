#pragma once

#include <CommonAuth/JsonReader.h>

#include <QByteArray>
#include <QJsonObject>
#include <QString>

#include <optional>

namespace CommonAuth {

// The refined (or edited) text with the model and token counts the service reports.
struct RefineResponse {
    struct Usage {
        std::optional<qint64> promptTokens;
        std::optional<qint64> completionTokens;
        std::optional<qint64> totalTokens;

        friend bool operator==(const Usage&, const Usage&) = default;
    };

    QString refinedText;
    std::optional<QString> promptVersion;
    std::optional<QString> modelUsed;
    std::optional<QString> requestId;
    std::optional<Usage> usage;

    // Keys are matched after conversion from snake case to camel case, so "request_id" and "requestId"
    // both fill `requestId`. Throws CommonKit::DecodingError.
    static RefineResponse fromJson(const QJsonObject& object);
    static RefineResponse decode(const QByteArray& body);

    friend bool operator==(const RefineResponse&, const RefineResponse&) = default;
};

} // namespace CommonAuth
