#include <CommonAuth/ASRAudioFormat.h>
#include <CommonAuth/ASRProvider.h>
#include <CommonAuth/ASRProviderTranscribeRequest.h>
#include <CommonAuth/ASRProviderTranscribeResponse.h>
#include <CommonAuth/ASRProvidersResponse.h>
#include <CommonAuth/ASRTranscribeRequest.h>
#include <CommonAuth/ASRTranscribeResponse.h>
#include <CommonAuth/ASRUsage.h>
#include <CommonAuth/ASRUtterance.h>
#include <CommonAuth/JsonArrays.h>

#include <QJsonArray>

namespace CommonAuth {
namespace {

void insertList(QJsonObject& object, const QString& key, const std::optional<QStringList>& list) {
    if (list)
        object.insert(key, QJsonArray::fromStringList(*list));
}

} // namespace

QString asrProviderRawValue(ASRProvider provider) {
    return provider == ASRProvider::providerA ? QStringLiteral("asr-provider-a")
                                              : QStringLiteral("asr-provider-b");
}

std::optional<ASRProvider> asrProviderFromRawValue(const QString& rawValue) {
    for (const auto provider : allASRProviders()) {
        if (asrProviderRawValue(provider) == rawValue)
            return provider;
    }
    return std::nullopt;
}

QList<ASRProvider> allASRProviders() {
    return {ASRProvider::providerA, ASRProvider::providerB};
}

QString asrAudioFormatRawValue(ASRAudioFormat format) {
    switch (format) {
    case ASRAudioFormat::wav:
        return QStringLiteral("wav");
    case ASRAudioFormat::mp3:
        return QStringLiteral("mp3");
    case ASRAudioFormat::oggOpus:
        break;
    }
    return QStringLiteral("ogg_opus");
}

std::optional<ASRAudioFormat> asrAudioFormatFromRawValue(const QString& rawValue) {
    for (const auto format : {ASRAudioFormat::wav, ASRAudioFormat::mp3, ASRAudioFormat::oggOpus}) {
        if (asrAudioFormatRawValue(format) == rawValue)
            return format;
    }
    return std::nullopt;
}

ASRTranscribeRequest ASRTranscribeRequest::make(const QString& audioURL,
                                                const std::optional<QString>& language, bool enableITN,
                                                bool refine, std::optional<ASRProvider>,
                                                const std::optional<QStringList>& dictionary) {
    return {audioURL, language, enableITN, refine, std::nullopt, dictionary};
}

QJsonObject ASRTranscribeRequest::toJson() const {
    QJsonObject object{{QStringLiteral("audio_url"), audioURL}};
    insertIfPresent(object, QStringLiteral("language"), language);
    object.insert(QStringLiteral("enable_itn"), enableITN);
    object.insert(QStringLiteral("refine"), refine);
    insertIfPresent(object, QStringLiteral("provider"), provider);
    insertList(object, QStringLiteral("dictionary"), dictionary);
    return object;
}

ASRUsage ASRUsage::fromJson(const JsonReader& reader) {
    return {reader.optionalInt(QStringLiteral("asr_seconds")),
            reader.requiredInt(QStringLiteral("asr_tokens")),
            reader.requiredInt(QStringLiteral("refine_tokens")),
            reader.requiredInt(QStringLiteral("total_tokens"))};
}

ASRTranscribeResponse ASRTranscribeResponse::fromJson(const JsonReader& reader) {
    return {reader.requiredString(QStringLiteral("transcription")),
            reader.optionalString(QStringLiteral("refined_text")),
            reader.optionalString(QStringLiteral("language")),
            reader.optionalString(QStringLiteral("emotion")),
            ASRUsage::fromJson(reader.requiredObject(QStringLiteral("usage")))};
}

ASRProvidersResponse ASRProvidersResponse::fromJson(const JsonReader& reader) {
    return {reader.requiredStringArray(QStringLiteral("providers")),
            reader.requiredString(QStringLiteral("default"))};
}

ASRUtterance ASRUtterance::fromJson(const JsonReader& reader) {
    return {reader.requiredString(QStringLiteral("text")), reader.requiredInt(QStringLiteral("start_ms")),
            reader.requiredInt(QStringLiteral("end_ms")),
            reader.optionalNumber(QStringLiteral("confidence"))};
}

ASRProviderTranscribeRequest
ASRProviderTranscribeRequest::forURL(const QString& audioURL, const std::optional<QString>& language,
                                     bool includeUtterances, const std::optional<QStringList>& dictionary) {
    return {audioURL, std::nullopt, std::nullopt, language, includeUtterances, dictionary};
}

ASRProviderTranscribeRequest
ASRProviderTranscribeRequest::forData(const QString& audioData, ASRAudioFormat audioFormat,
                                      const std::optional<QString>& language, bool includeUtterances,
                                      const std::optional<QStringList>& dictionary) {
    return {std::nullopt, audioData,         asrAudioFormatRawValue(audioFormat),
            language,     includeUtterances, dictionary};
}

QJsonObject ASRProviderTranscribeRequest::toJson() const {
    QJsonObject object;
    insertIfPresent(object, QStringLiteral("audio_url"), audioURL);
    insertIfPresent(object, QStringLiteral("audio_data"), audioData);
    insertIfPresent(object, QStringLiteral("audio_format"), audioFormat);
    insertIfPresent(object, QStringLiteral("language"), language);
    object.insert(QStringLiteral("include_utterances"), includeUtterances);
    insertList(object, QStringLiteral("dictionary"), dictionary);
    return object;
}

ASRProviderTranscribeResponse ASRProviderTranscribeResponse::fromJson(const JsonReader& reader) {
    return {reader.requiredString(QStringLiteral("text")),
            reader.optionalString(QStringLiteral("language")),
            reader.optionalInt(QStringLiteral("duration_seconds")),
            optionalObjectArray<ASRUtterance>(reader, QStringLiteral("utterances")),
            reader.requiredString(QStringLiteral("provider")),
            reader.optionalString(QStringLiteral("emotion"))};
}

} // namespace CommonAuth
