#include <CommonAuth/APIErrorResponse.h>
#include <CommonAuth/InternetDateTime.h>
#include <CommonKit/DecodingError.h>

#include <QJsonDocument>
#include <QStringConverter>
#include <QStringList>

namespace CommonAuth {
namespace {

std::optional<QJsonObject> topLevelObject(const QByteArray& body) {
    const QJsonDocument document = QJsonDocument::fromJson(body);
    if (!document.isObject())
        return std::nullopt;
    return document.object();
}

bool isUtf8(const QByteArray& bytes) {
    QStringDecoder decoder(QStringDecoder::Utf8, QStringConverter::Flag::Stateless);
    const QString decoded = decoder(bytes);
    return !decoder.hasError();
}

} // namespace

APIErrorResponse::ErrorBody APIErrorResponse::ErrorBody::fromJson(const JsonReader& reader,
                                                                  const QDateTime& now) {
    ErrorBody body;
    body.code = reader.requiredString(QStringLiteral("code"));
    body.type = reader.requiredString(QStringLiteral("type"));
    body.message = reader.requiredString(QStringLiteral("message"));
    body.suggestion = reader.optionalString(QStringLiteral("suggestion"));
    body.details = reader.stringMapIfPresent(QStringLiteral("details"));
    body.retryAfter = reader.optionalInt(QStringLiteral("retry_after"));
    if (const auto retryAt = reader.optionalString(QStringLiteral("retry_at")))
        body.retryAt = InternetDateTime::parse(*retryAt);
    if (!body.retryAt && body.retryAfter && *body.retryAfter > 0)
        body.retryAt = now.toUTC().addSecs(*body.retryAfter);
    return body;
}

QString APIErrorResponse::ErrorBody::description() const {
    QStringList parts{QStringLiteral("[%1] %2: %3").arg(type, code, message)};
    if (suggestion)
        parts.append(QStringLiteral("suggestion: ") + *suggestion);
    if (retryAfter)
        parts.append(QStringLiteral("retry_after: %1s").arg(*retryAfter));
    if (retryAt)
        parts.append(QStringLiteral("retry_at: ") +
                     retryAt->toUTC().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) +
                     QStringLiteral(" +0000"));
    if (details && !details->isEmpty()) {
        QStringList entries;
        for (auto it = details->begin(); it != details->end(); ++it)
            entries.append(QStringLiteral("\"%1\": \"%2\"").arg(it.key(), it.value()));
        parts.append(QStringLiteral("details: [") + entries.join(QStringLiteral(", ")) + QLatin1Char(']'));
    }
    return parts.join(QStringLiteral(", "));
}

APIErrorResponse APIErrorResponse::fromJson(const JsonReader& reader, const QDateTime& now) {
    return APIErrorResponse{ErrorBody::fromJson(reader.requiredObject(QStringLiteral("error")), now)};
}

std::optional<APIErrorResponse::ErrorBody> APIErrorResponse::parse(const QByteArray& body,
                                                                   const QDateTime& now) {
    if (body.isEmpty())
        return std::nullopt;
    const auto object = topLevelObject(body);
    if (!object)
        return std::nullopt;
    try {
        return fromJson(JsonReader(*object), now).error;
    } catch (const CommonKit::DecodingError&) {
    }
    const QJsonValue detail = object->value(QStringLiteral("detail"));
    if (!detail.isObject() || !detail.toObject().contains(QStringLiteral("error")))
        return std::nullopt;
    try {
        const QJsonObject rewrapped{
            {QStringLiteral("error"), detail.toObject().value(QStringLiteral("error"))}};
        return fromJson(JsonReader(rewrapped), now).error;
    } catch (const CommonKit::DecodingError&) {
        return std::nullopt;
    }
}

QString APIErrorResponse::extractMessage(const QByteArray& body, const QString& fallback) {
    if (body.isEmpty())
        return fallback;
    if (const auto parsed = parse(body))
        return parsed->message;
    if (const auto object = topLevelObject(body); object && !object->isEmpty()) {
        const QJsonValue detail = object->value(QStringLiteral("detail"));
        if (detail.isString())
            return detail.toString();
    }
    if (isUtf8(body))
        return QString::fromUtf8(body);
    return fallback;
}

} // namespace CommonAuth
