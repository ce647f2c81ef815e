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

// "request_id" -> "requestId": each letter after an underscore in upper case, the underscores dropped.
QString camelCase(const QString& key) {
    QString converted;
    bool upper = false;
    for (const QChar c : key) {
        if (c == QLatin1Char('_') && !converted.isEmpty()) {
            upper = true;
            continue;
        }
        converted.append(upper ? c.toUpper() : c);
        upper = false;
    }
    return converted;
}

QJsonObject camelCaseKeys(const QJsonObject& object) {
    QJsonObject converted;
    for (auto it = object.constBegin(); it != object.constEnd(); ++it)
        converted.insert(camelCase(it.key()), it.value());
    return converted;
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
    const JsonReader reader(camelCaseKeys(object));
    RefineResponse response;
    response.refinedText = reader.requiredString(QStringLiteral("refinedText"));
    response.promptVersion = reader.optionalString(QStringLiteral("promptVersion"));
    response.modelUsed = reader.optionalString(QStringLiteral("modelUsed"));
    response.requestId = reader.optionalString(QStringLiteral("requestId"));
    if (const auto usage = reader.optionalObject(QStringLiteral("usage"))) {
        const JsonReader counts(camelCaseKeys(usage->object()), QStringLiteral("usage"));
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
