#include "ServiceClientSupport.h"
#include "TechnicalText.h"

#include <CommonAuth/APIErrorResponse.h>
#include <CommonAuth/ASRClient.h>
#include <CommonAuth/ASRError.h>
#include <CommonAuth/ASRTranscribeRequest.h>
#include <CommonAuth/TempOSSError.h>
#include <CommonKit/DecodingError.h>
#include <CommonKit/Graphemes.h>
#include <CommonKit/LogKit.h>

namespace CommonAuth {

using namespace ServiceClientSupport;

namespace {

const CommonKit::LogCategory asrClientLog{QStringLiteral("ASR")};

QString extractedMessage(const QByteArray& body) {
    return APIErrorResponse::extractMessage(body, QStringLiteral("Unknown error"));
}

// The reply decoded; one that does not decode is logged under `failure` and is an invalid response.
template <typename Reply>
Reply decodedReply(const QByteArray& body, const QString& context, const QString& failure) {
    try {
        return decodeJson<Reply>(body, context);
    } catch (const CommonKit::DecodingError& error) {
        CommonKit::logError(failure + error.message(), asrClientLog);
        throw ASRError::invalidResponse();
    }
}

// From a handler: an ASRError as it is, anything else as the network error it wraps.
[[noreturn]] void rethrowAsASRError() {
    try {
        throw;
    } catch (const ASRError&) {
        throw;
    } catch (...) {
        throw ASRError::networkError(std::current_exception());
    }
}

QString durationText(const std::optional<double>& seconds) {
    return seconds ? QString::number(*seconds * 1000.0, 'f', 0) : QStringLiteral("nil");
}

} // namespace

ASRClient& ASRClient::shared() {
    static auto* instance = new ASRClient(AuthClient::shared(), TempOSSClient::shared(), sharedSession(),
                                          QCoreApplication::instance());
    return *instance;
}

ASRClient::ASRClient(AuthClient& authClient, TempOSSClient& tempOSSClient, QNetworkAccessManager& session,
                     QObject* parent)
    : QObject(parent)
    , m_authClient(&authClient)
    , m_tempOSSClient(&tempOSSClient)
    , m_session(session) {}

QUrl ASRClient::requireBaseURL() const {
    const auto base = m_authClient ? baseURL(m_customBaseURL, *m_authClient) : m_customBaseURL;
    if (!base)
        throw ASRError::notConfigured();
    return *base;
}

QUrl ASRClient::endpoint(const QUrl& base, const QString& name) const {
    return appendingPath(base, apiPrefix + QLatin1Char('/') + name);
}

QCoro::Task<ASRProvidersResponse> ASRClient::listProviders() {
    const QUrl base = requireBaseURL();
    try {
        const auto request = HTTPRequest::make(endpoint(base, QStringLiteral("providers")),
                                               QByteArrayLiteral("GET"), requestTimeout);
        CommonKit::logDebug(QStringLiteral("Listing ASR providers"), asrClientLog);
        const auto response = co_await HTTPExchange::send(m_session, request);
        if (!response)
            throw ASRError::invalidResponse();
        if (response->statusCode != 200)
            throw ASRError::serverError(response->statusCode, extractedMessage(response->body));
        const auto providers =
            decodedReply<ASRProvidersResponse>(response->body, QStringLiteral("providers reply"),
                                               QStringLiteral("Failed to decode providers response: "));
        QStringList quoted;
        for (const auto& name : providers.providers)
            quoted.append(QLatin1Char('"') + name + QLatin1Char('"'));
        CommonKit::logInfo(QStringLiteral("Available providers: [") + quoted.join(QStringLiteral(", ")) +
                               QStringLiteral("], default: ") + providers.defaultProvider,
                           asrClientLog);
        co_return providers;
    } catch (...) {
        rethrowAsASRError();
    }
}

QCoro::Task<ASRTranscribeResponse> ASRClient::transcribe(QString audioURL, ASRTranscribeOptions options,
                                                         CommonKit::CancellationToken cancel) {
    const QUrl base = requireBaseURL();
    QPointer<AuthClient> authClient = m_authClient;
    const QString token = co_await resolveToken(authClient, m_tokenProvider);
    try {
        auto request = HTTPRequest::make(endpoint(base, QStringLiteral("transcribe")),
                                         QByteArrayLiteral("POST"), requestTimeout);
        request.request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
        request.setBearerToken(token);
        CommonKit::logDebug(
            QStringLiteral("Transcribing audio URL via ASR provider=") +
                (options.provider ? asrProviderRawValue(*options.provider) : QStringLiteral("default")),
            asrClientLog);
        request.body =
            QJsonDocument(ASRTranscribeRequest::make(audioURL, options.language, options.enableITN,
                                                     options.refine, options.provider, options.dictionary)
                              .toJson())
                .toJson(QJsonDocument::Compact);
        ensureAlive(authClient);
        const HTTPResponse response =
            co_await authClient->retryingDataOnUnauthorized(request, m_session, cancel);
        switch (response.statusCode) {
        case 200:
            break;
        case 400:
            CommonKit::logError(QStringLiteral("Transcription failed status=400 reason=badRequest"),
                                asrClientLog);
            throw ASRError::badRequest(extractedMessage(response.body));
        case 401:
            throw ASRError::unauthorized();
        case 404:
            throw ASRError::modelNotFound(extractedMessage(response.body));
        case 502:
            CommonKit::logError(QStringLiteral("Transcription failed status=502 reason=upstream"),
                                asrClientLog);
            throw ASRError::upstreamError(extractedMessage(response.body));
        case 503:
            throw ASRError::serviceUnavailable();
        default:
            CommonKit::logError(
                QStringLiteral("Transcription failed status=%1 reason=server").arg(response.statusCode),
                asrClientLog);
            throw ASRError::serverError(response.statusCode, extractedMessage(response.body));
        }
        const auto decoded =
            decodedReply<ASRTranscribeResponse>(response.body, QStringLiteral("transcription reply"),
                                                QStringLiteral("Failed to decode response: "));
        CommonKit::logInfo(QStringLiteral("Transcription completed chars=%1")
                               .arg(CommonKit::graphemeCount(decoded.transcription)),
                           asrClientLog);
        co_return decoded;
    } catch (...) {
        rethrowAsASRError();
    }
}

QCoro::Task<ASRTranscribeResponse> ASRClient::transcribeAudio(QByteArray data, QString mimeType,
                                                              std::optional<QString> filename,
                                                              ASRTranscribeOptions options,
                                                              CommonKit::CancellationToken cancel) {
    if (!mimeType.startsWith(QStringLiteral("audio/")))
        throw ASRError::unsupportedAudioFormat(mimeType);
    CommonKit::logInfo(QStringLiteral("Starting audio transcription: %1 bytes, type: ").arg(data.size()) +
                           mimeType,
                       asrClientLog);
    QPointer<TempOSSClient> tempOSSClient = m_tempOSSClient;
    ensureAlive(tempOSSClient);
    TempOSSUploadResult uploaded;
    try {
        uploaded = co_await tempOSSClient->uploadAudio(data, mimeType, filename, cancel);
    } catch (const TempOSSError& error) {
        // The upload error's text names no address: the storage's refusal carries only its status.
        CommonKit::logError(QStringLiteral("Failed to upload audio: ") + technicalText(error), asrClientLog);
        if (error.kind() == TempOSSError::Kind::networkError)
            throw ASRError::networkError(error.underlying());
        throw ASRError::transcribeFailed(QStringLiteral("Upload failed: ") + error.errorDescription());
    }
    CommonKit::logDebug(QStringLiteral("Audio uploaded to TempOSS: bytes=%1 region=").arg(data.size()) +
                            storageRegionRawValue(uploaded.storageRegion) + QStringLiteral(" presign_ms=") +
                            durationText(uploaded.ossRequestDuration) + QStringLiteral(" upload_ms=") +
                            durationText(uploaded.ossUploadDuration),
                        asrClientLog);
    co_return co_await transcribe(uploaded.accessURL.toString(QUrl::FullyEncoded), options, cancel);
}

QCoro::Task<ASRProviderTranscribeResponse> ASRClient::transcribeWithProvider(ASRProvider, QString,
                                                                             std::optional<QString>, bool,
                                                                             std::optional<QStringList>) {
    throw ASRError::badRequest(QStringLiteral("Provider-specific ASR is unavailable in this build"));
    co_return {};
}

QCoro::Task<ASRProviderTranscribeResponse> ASRClient::transcribeWithProvider(QByteArray, ASRAudioFormat,
                                                                             std::optional<QString>, bool,
                                                                             std::optional<QStringList>) {
    throw ASRError::badRequest(QStringLiteral("Provider-specific ASR is unavailable in this build"));
    co_return {};
}

} // namespace CommonAuth
