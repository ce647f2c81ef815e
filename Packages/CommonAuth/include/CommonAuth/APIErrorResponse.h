#pragma once

#include <CommonAuth/JsonReader.h>

#include <QByteArray>
#include <QDateTime>
#include <QMap>
#include <QString>

#include <optional>

namespace CommonAuth {

// The services' common error envelope, {"error": {...}}, also accepted wrapped once as
// {"detail": {"error": {...}}}. Only ever read.
struct APIErrorResponse {
    struct ErrorBody {
        QString code;
        QString type;
        QString message;
        std::optional<QString> suggestion;
        std::optional<QMap<QString, QString>> details;
        // Seconds, exactly as received (zero and negative included).
        std::optional<qint64> retryAfter;
        // From "retry_at" when it parses, else now + retryAfter when that is positive.
        std::optional<QDateTime> retryAt;

        // Throws CommonKit::DecodingError. `now` is the moment of decoding.
        static ErrorBody fromJson(const JsonReader& reader, const QDateTime& now);
        // The form written to logs: "[type] code: message, suggestion: ..., retry_after: 30s, ...".
        QString description() const;

        friend bool operator==(const ErrorBody&, const ErrorBody&) = default;
    };

    ErrorBody error;

    static APIErrorResponse fromJson(const JsonReader& reader, const QDateTime& now);

    // The error body of a reply, or nothing when the body does not hold the envelope. Never throws.
    static std::optional<ErrorBody> parse(const QByteArray& body,
                                          const QDateTime& now = QDateTime::currentDateTimeUtc());
    // The best human-readable message of a failed reply: the envelope's message, a top-level "detail"
    // text, the whole body when it is UTF-8 text, else `fallback`. Never throws.
    static QString extractMessage(const QByteArray& body, const QString& fallback);
};

} // namespace CommonAuth
