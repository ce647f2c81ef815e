#include "JsonKeys.h"

#include <CommonAuth/ASRRefineParameters.h>
#include <CommonAuth/ASRRefineRequest.h>
#include <CommonAuth/ASRRefineRequestBody.h>
#include <CommonAuth/ASRRefineResponse.h>

#include <QJsonDocument>

#include <algorithm>

namespace CommonAuth {

QJsonObject ASRRefineParameters::toJson() const {
    QJsonObject object{{QStringLiteral("kind"), kind}};
    insertIfPresent(object, QStringLiteral("mode"), mode);
    insertIfPresent(object, QStringLiteral("translation_language"), translationLanguage);
    if (languageVariantPreferences) {
        QJsonObject preferences;
        for (auto it = languageVariantPreferences->cbegin(); it != languageVariantPreferences->cend(); ++it)
            preferences.insert(it.key(), it.value());
        object.insert(QStringLiteral("language_variant_preferences"), preferences);
    }
    insertIfPresent(object, QStringLiteral("model_hint"), modelHint);
    insertIfPresent(object, QStringLiteral("client_version"), clientVersion);
    insertIfPresent(object, QStringLiteral("selected_text"), selectedText);
    insertIfPresent(object, QStringLiteral("response_detail"), responseDetail);
    return object;
}

bool ASRRefineRequest::isContextWithinLimit(const std::optional<QString>& context) {
    return !context || context->toUcs4().size() <= maxContextCharacters;
}

double ASRRefineRequest::timeoutForDurationMs(qint64 durationMs) {
    const double seconds = double(std::max<qint64>(durationMs, 0)) / 1000.0;
    return std::min(std::max(seconds + 120.0, 120.0), 300.0);
}

ASRRefineRequestBody::ASRRefineRequestBody(const ASRRefineRequest& request)
    : audio{request.audioURL.toString(QUrl::FullyEncoded), request.durationMs, request.format,
            request.contentHash}
    , refine(request.refine)
    , options{!request.refine} {
    if (request.asrContext)
        asr = ASR{*request.asrContext};
}

QJsonObject ASRRefineRequestBody::toJson() const {
    QJsonObject audioObject{{QStringLiteral("url"), audio.url},
                            {QStringLiteral("duration_ms"), audio.durationMs},
                            {QStringLiteral("format"), audio.format}};
    insertIfPresent(audioObject, QStringLiteral("content_hash"), audio.contentHash);
    QJsonObject object{
        {QStringLiteral("audio"), audioObject},
        {QStringLiteral("options"), QJsonObject{{QStringLiteral("skip_refine"), options.skipRefine}}}};
    if (asr)
        object.insert(QStringLiteral("asr"), QJsonObject{{QStringLiteral("context"), asr->context}});
    if (refine)
        object.insert(QStringLiteral("refine"), refine->toJson());
    return object;
}

QByteArray ASRRefineRequestBody::encoded() const {
    // QJsonObject keeps its keys sorted, so the bytes follow the keys' ascending order.
    return QJsonDocument(toJson()).toJson(QJsonDocument::Compact);
}

std::optional<ASRRefineResponse::RefineStage::Status> ASRRefineResponse::RefineStage::status() const {
    if (rawStatus == QStringLiteral("completed"))
        return Status::completed;
    if (rawStatus == QStringLiteral("failed"))
        return Status::failed;
    if (rawStatus == QStringLiteral("skipped"))
        return Status::skipped;
    return std::nullopt;
}

std::optional<QString> ASRRefineResponse::refinedText() const {
    if (refine.rawStatus != QStringLiteral("completed") || !refine.response)
        return std::nullopt;
    return refine.response->refinedText;
}

ASRRefineResponse ASRRefineResponse::decode(const QByteArray& body) {
    const JsonReader top(
        JsonKeys::camelCaseKeys(JsonReader::parse(body, QStringLiteral("asr-refine reply")).object()));
    const JsonReader asrReader(JsonKeys::camelCaseKeys(top.requiredObject(QStringLiteral("asr")).object()),
                               QStringLiteral("asr"));
    const JsonReader refineReader(
        JsonKeys::camelCaseKeys(top.requiredObject(QStringLiteral("refine")).object()),
        QStringLiteral("refine"));
    ASRRefineResponse response;
    response.asr.status = asrReader.requiredString(QStringLiteral("status"));
    response.asr.text = asrReader.requiredString(QStringLiteral("text"));
    response.asr.model = asrReader.optionalString(QStringLiteral("model"));
    response.asr.provider = asrReader.optionalString(QStringLiteral("provider"));
    response.asr.elapsedMs = asrReader.optionalNumber(QStringLiteral("elapsedMs"));

    response.refine.rawStatus = refineReader.requiredString(QStringLiteral("status"));
    const QJsonValue refined = refineReader.object().value(QStringLiteral("response"));
    if (refined.isObject()) {
        try {
            response.refine.response = RefineResponse::fromJson(refined.toObject());
        } catch (...) {
            response.refine.response.reset();
        }
    }
    response.refine.modelUsed = refineReader.optionalString(QStringLiteral("modelUsed"));
    response.refine.elapsedMs = refineReader.optionalNumber(QStringLiteral("elapsedMs"));
    response.refine.reason = refineReader.optionalString(QStringLiteral("reason"));
    response.refine.httpStatus = refineReader.optionalInt(QStringLiteral("httpStatus"));
    const QJsonValue error = refineReader.object().value(QStringLiteral("error"));
    if (error.isObject()) {
        try {
            response.refine.error = APIErrorResponse::ErrorBody::fromJson(JsonReader(error.toObject()),
                                                                          QDateTime::currentDateTimeUtc());
        } catch (...) {
            response.refine.error.reset();
        }
    }
    return response;
}

} // namespace CommonAuth
