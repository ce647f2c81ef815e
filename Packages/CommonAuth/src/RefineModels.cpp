#include "JsonKeys.h"

#include <CommonAuth/DictationRefineRequest.h>
#include <CommonAuth/EditRefineRequest.h>
#include <CommonAuth/JsonReader.h>
#include <CommonAuth/RefineResponse.h>
#include <CommonKit/BundleInfo.h>
#include <CommonKit/DecodingError.h>

#include <QCoreApplication>
#include <QJsonDocument>

namespace CommonAuth {
namespace {

QJsonObject stringMap(const QMap<QString, QString>& map) {
    QJsonObject object;
    for (auto it = map.cbegin(); it != map.cend(); ++it)
        object.insert(it.key(), it.value());
    return object;
}

} // namespace

std::optional<QString> defaultRefineClientVersion() {
    QString version = CommonKit::BundleInfo::main().shortVersion;
    if (version.isEmpty())
        version = QCoreApplication::applicationVersion();
    if (version.isEmpty())
        return std::nullopt;
    return version;
}

QJsonObject DictationRefineRequest::toJson() const {
    QJsonObject object{{QStringLiteral("kind"), kind},
                       {QStringLiteral("transcription"), transcription},
                       {QStringLiteral("mode"), mode}};
    insertIfPresent(object, QStringLiteral("translation_language"), translationLanguage);
    if (languageVariantPreferences)
        object.insert(QStringLiteral("language_variant_preferences"), stringMap(*languageVariantPreferences));
    insertIfPresent(object, QStringLiteral("model_hint"), modelHint);
    insertIfPresent(object, QStringLiteral("client_version"), clientVersion);
    return object;
}

QJsonObject EditRefineRequest::toJson() const {
    QJsonObject object{{QStringLiteral("kind"), kind},
                       {QStringLiteral("selected_text"), selectedText},
                       {QStringLiteral("voice_instruction"), voiceInstruction}};
    insertIfPresent(object, QStringLiteral("model_hint"), modelHint);
    insertIfPresent(object, QStringLiteral("client_version"), clientVersion);
    return object;
}

RefineResponse RefineResponse::fromJson(const QJsonObject& object) {
    const JsonReader reader(JsonKeys::camelCaseKeys(object));
    RefineResponse response;
    response.refinedText = reader.requiredString(QStringLiteral("refinedText"));
    response.promptVersion = reader.optionalString(QStringLiteral("promptVersion"));
    response.modelUsed = reader.optionalString(QStringLiteral("modelUsed"));
    response.requestId = reader.optionalString(QStringLiteral("requestId"));
    if (const auto usage = reader.optionalObject(QStringLiteral("usage"))) {
        const JsonReader counts(JsonKeys::camelCaseKeys(usage->object()), QStringLiteral("usage"));
        response.usage = Usage{counts.optionalInt(QStringLiteral("promptTokens")),
                               counts.optionalInt(QStringLiteral("completionTokens")),
                               counts.optionalInt(QStringLiteral("totalTokens"))};
    }
    return response;
}

RefineResponse RefineResponse::decode(const QByteArray& body) {
    return fromJson(JsonReader::parse(body, QStringLiteral("refine response")).object());
}

} // namespace CommonAuth
