#include <CommonKit/DecodingError.h>
#include <TessimarCore/Services/Streaming/StreamingTranscriptionResult.h>

#include <QJsonValue>

namespace TessimarCore {
namespace {

using CommonKit::DecodingError;

QString requiredStringField(const QJsonObject& json, const QString& key) {
    const QJsonValue value = json.value(key);
    if (value.isUndefined() || value.isNull())
        throw DecodingError(QStringLiteral("Missing key \"%1\"").arg(key));
    if (!value.isString())
        throw DecodingError(QStringLiteral("Key \"%1\" is not a string").arg(key));
    return value.toString();
}

std::optional<QString> optionalStringField(const QJsonObject& json, const QString& key) {
    const QJsonValue value = json.value(key);
    if (value.isUndefined() || value.isNull())
        return std::nullopt;
    if (!value.isString())
        throw DecodingError(QStringLiteral("Key \"%1\" is not a string").arg(key));
    return value.toString();
}

QJsonObject requiredObjectField(const QJsonObject& json, const QString& key) {
    const QJsonValue value = json.value(key);
    if (value.isUndefined() || value.isNull())
        throw DecodingError(QStringLiteral("Missing key \"%1\"").arg(key));
    if (!value.isObject())
        throw DecodingError(QStringLiteral("Key \"%1\" is not an object").arg(key));
    return value.toObject();
}

} // namespace

StreamingTranscriptionResult::Intent StreamingTranscriptionResult::Intent::fromJson(const QJsonObject& json) {
    Intent intent;
    intent.kind = requiredStringField(json, QStringLiteral("kind"));
    intent.mode = requiredStringField(json, QStringLiteral("mode"));
    intent.translationLanguage = optionalStringField(json, QStringLiteral("translation_language"));
    const QJsonObject preferences = requiredObjectField(json, QStringLiteral("language_variant_preferences"));
    for (auto it = preferences.begin(); it != preferences.end(); ++it) {
        if (!it.value().isString())
            throw DecodingError(QStringLiteral("A language variant preference is not a string"));
        intent.languageVariantPreferences.insert(it.key(), it.value().toString());
    }
    return intent;
}

StreamingTranscriptionResult StreamingTranscriptionResult::fromJson(const QJsonObject& json) {
    StreamingTranscriptionResult result;
    result.text = requiredStringField(json, QStringLiteral("text"));
    result.intent = Intent::fromJson(requiredObjectField(json, QStringLiteral("intent")));
    result.sessionID = requiredStringField(json, QStringLiteral("session_id"));
    result.clientSessionID = optionalStringField(json, QStringLiteral("client_session_id"));
    result.resultID = requiredStringField(json, QStringLiteral("result_id"));
    const QString mode = requiredStringField(json, QStringLiteral("execution_mode"));
    if (mode == rawValue(ExecutionMode::earlyRaw))
        result.executionMode = ExecutionMode::earlyRaw;
    else if (mode == rawValue(ExecutionMode::blockingRefine))
        result.executionMode = ExecutionMode::blockingRefine;
    else
        throw DecodingError(QStringLiteral("Unknown execution mode"));
    return result;
}

QString StreamingTranscriptionResult::rawValue(ExecutionMode mode) {
    return mode == ExecutionMode::earlyRaw ? QStringLiteral("early_raw") : QStringLiteral("blocking_refine");
}

} // namespace TessimarCore
