#include "ASRLog.h"

#include <CommonAuth/ASRRefineError.h>
#include <CommonAuth/ASRRefineResponse.h>
#include <CommonAuth/TempOSSClient.h>
#include <CommonAuth/TempOSSError.h>
#include <CommonKit/LogKit.h>
#include <CommonKit/UuidText.h>
#include <CommonLLM/ChatOptions.h>
#include <CommonLLM/ChatResponse.h>
#include <CommonLLM/LLMClient.h>
#include <CommonLLM/MessageContent.h>
#include <TessimarCore/Protocols/TranscriptionError.h>
#include <TessimarCore/Services/Transcription/ASRSystemPrompt.h>
#include <TessimarCore/Services/Transcription/BatchTranscription.h>

#include <QElapsedTimer>

#include <cmath>
#include <openssl/sha.h>

namespace TessimarCore {

using CommonKit::CancellationToken;

namespace {

// 64 lower-case hexadecimal digits.
QString contentHash(const QByteArray& bytes) {
    unsigned char digest[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const unsigned char*>(bytes.constData()), size_t(bytes.size()), digest);
    return QString::fromLatin1(
        QByteArray(reinterpret_cast<const char*>(digest), SHA256_DIGEST_LENGTH).toHex());
}

bool isTransientUploadFailure(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const CommonAuth::TempOSSError& failure) {
        switch (failure.kind()) {
        case CommonAuth::TempOSSError::Kind::uploadFailed:
        case CommonAuth::TempOSSError::Kind::serverError:
        case CommonAuth::TempOSSError::Kind::networkError:
        case CommonAuth::TempOSSError::Kind::invalidResponse:
            return true;
        default:
            return false;
        }
    } catch (...) {
        return false;
    }
}

CommonLLM::ChatOptions recognitionOptions() {
    CommonLLM::ChatOptions options;
    options.omitModel = true;
    options.reportAudioDuration = true;
    return options;
}

CommonLLM::MessageContent audioMessage(const QUrl& url, const QString& mimeType, double duration) {
    return CommonLLM::MessageContent(CommonLLM::AudioContent::fromUrl(url, mimeType, duration));
}

QString uploadRoute(const CommonAuth::TempOSSUploadResult& upload) {
    const QString region = CommonAuth::storageRegionRawValue(upload.storageRegion);
    return upload.presignSource == CommonAuth::TempOSSPresignSource::worker
               ? region + QStringLiteral("/worker")
               : region;
}

double secondsSince(const QElapsedTimer& timer) {
    return double(timer.nsecsElapsed()) / 1e9;
}

} // namespace

BatchTranscription::BatchTranscription(CommonLLM::LLMClient& llmClient, Inputs inputs, const QObject* owner)
    : m_llmClient(llmClient)
    , m_inputs(std::move(inputs))
    , m_owner(owner)
    , m_hasOwner(owner != nullptr) {}

void BatchTranscription::throwIfOwnerGone() const {
    if (m_hasOwner && !m_owner)
        throw TranscriptionError::sessionInvalidated();
}

QCoro::Task<QString> BatchTranscription::transcribe(QByteArray audioData, AudioRecorder::Format format,
                                                    double duration, std::optional<QUuid> clientSessionID,
                                                    CancellationToken cancel) {
    CommonKit::logInfo(
        QStringLiteral("transcribe: provider=asr-a, dictionary=%1 terms, format=%2, dataSize=%3")
            .arg(m_inputs.dictionary ? m_inputs.dictionary->size() : 0)
            .arg(AudioRecorder::rawValue(format))
            .arg(audioData.size()),
        asrLogCategory());
    const QString mime = AudioRecorder::mimeType(format);
    const CommonAuth::TempOSSUploadResult upload = co_await uploadAudio(audioData, mime, cancel);
    throwIfOwnerGone();
    const std::optional<QString> refined =
        co_await transcribeEndToEnd(upload, audioData, format, duration, clientSessionID, cancel);
    throwIfOwnerGone();
    if (refined)
        co_return *refined;
    const std::optional<QString> prompt = ASRSystemPrompt::buildASRSystemPrompt(
        m_inputs.dictionary, m_inputs.environmentContext, m_inputs.referenceTexts);
    CommonKit::logInfo(
        QStringLiteral("transcribeWithLLM: hasSystemPrompt=%1")
            .arg(prompt && !prompt->isEmpty() ? QStringLiteral("true") : QStringLiteral("false")),
        asrLogCategory());
    QElapsedTimer timer;
    timer.start();
    const CommonLLM::ChatResponse response = co_await m_llmClient.send(
        {audioMessage(upload.accessURL, mime, duration)}, prompt, recognitionOptions(), cancel);
    throwIfOwnerGone();
    m_networkDuration = secondsSince(timer);
    takeAnnotation(response.message);
    co_return response.message.effectiveTextContent();
}

QCoro::Task<QString> BatchTranscription::transcribeWithoutPrompt(QByteArray audioData, QString mimeType,
                                                                 double duration, CancellationToken cancel) {
    const CommonAuth::TempOSSUploadResult upload =
        co_await uploadAudio(std::move(audioData), mimeType, cancel);
    throwIfOwnerGone();
    QElapsedTimer timer;
    timer.start();
    const CommonLLM::ChatResponse response = co_await m_llmClient.send(
        {audioMessage(upload.accessURL, mimeType, duration)}, std::nullopt, recognitionOptions(), cancel);
    throwIfOwnerGone();
    m_networkDuration = secondsSince(timer);
    takeAnnotation(response.message);
    co_return response.message.effectiveTextContent();
}

void BatchTranscription::takeAnnotation(const CommonLLM::LLMMessage& message) {
    if (!message.annotations)
        return;
    for (const auto& annotation : *message.annotations) {
        if (annotation.type != QLatin1String("audio_info"))
            continue;
        m_annotation = Annotation{annotation.language, annotation.emotion};
        return;
    }
}

QCoro::Task<CommonAuth::TempOSSUploadResult>
BatchTranscription::uploadAudio(QByteArray audioData, QString mimeType, CancellationToken cancel) {
    auto& uploads = CommonAuth::TempOSSClient::shared();
    std::optional<CommonAuth::TempOSSUploadResult> upload;
    std::exception_ptr failure;
    try {
        upload = co_await uploads.uploadAudio(audioData, mimeType, std::nullopt, cancel);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        if (!isTransientUploadFailure(failure))
            std::rethrow_exception(failure);
        CommonKit::logWarning(QStringLiteral("TempOSS upload failed transiently, retrying once: ") +
                                  CommonKit::describeError(failure),
                              asrLogCategory());
        co_await m_inputs.sleep(m_inputs.uploadRetryPause, cancel);
        upload = co_await uploads.uploadAudio(audioData, mimeType, std::nullopt, cancel);
    }
    throwIfOwnerGone();
    m_upload = Upload{uploadRoute(*upload), upload->ossRequestDuration, upload->ossUploadDuration,
                      upload->ossTotalDuration};
    co_return *upload;
}

// End-to-end recognise-and-refine.

bool BatchTranscription::isValidEndToEndRefineConfig(const StreamingRefineConfig& config) {
    if (!config.allowsEndToEndFallback)
        return false;
    if (config.kind == QLatin1String("dictation"))
        return !config.selectedText;
    if (config.kind == QLatin1String("edit"))
        return !config.translationLanguage && config.selectedText && !config.selectedText->isEmpty();
    return false;
}

std::optional<CommonAuth::ASRRefineParameters>
BatchTranscription::makeRefineParameters(const std::optional<StreamingRefineConfig>& config,
                                         bool skipRefine) {
    if (!config)
        return std::nullopt;
    static const QStringList skippableModes{QStringLiteral("direct"), QStringLiteral("prompt"),
                                            QStringLiteral("chat")};
    if (skipRefine && config->kind == QLatin1String("dictation") && skippableModes.contains(config->mode) &&
        !config->translationLanguage && (!config->selectedText || config->selectedText->isEmpty()))
        return std::nullopt;
    const bool edit = config->kind == QLatin1String("edit");
    return CommonAuth::ASRRefineParameters{config->kind,
                                           edit || config->mode.isEmpty() ? std::nullopt
                                                                          : std::optional(config->mode),
                                           config->translationLanguage,
                                           config->languageVariantPreferences,
                                           config->modelHint,
                                           config->clientVersion,
                                           config->selectedText,
                                           QStringLiteral("minimal")};
}

QCoro::Task<std::optional<QString>>
BatchTranscription::transcribeEndToEnd(CommonAuth::TempOSSUploadResult upload, QByteArray audioData,
                                       AudioRecorder::Format format, double duration,
                                       std::optional<QUuid> clientSessionID, CancellationToken cancel) {
    const std::optional<StreamingRefineConfig>& config = m_inputs.refineConfig;
    if (!config || !isValidEndToEndRefineConfig(*config) || !m_inputs.refineClient)
        co_return std::nullopt;
    const qint64 durationMS = std::llround(duration * 1000.0);
    if (durationMS <= 0) {
        CommonKit::logInfo(QStringLiteral("E2E asr-refine skipped: unknown clip duration"), asrLogCategory());
        co_return std::nullopt;
    }
    const std::optional<QString> context = ASRSystemPrompt::buildASRSystemPrompt(
        m_inputs.dictionary, m_inputs.environmentContext, m_inputs.referenceTexts);
    if (!CommonAuth::ASRRefineRequest::isContextWithinLimit(context))
        CommonKit::logWarning(
            QStringLiteral("E2E asr-refine context exceeds server cap and will be dropped: scalars=%1")
                .arg(context->toUcs4().size()),
            asrLogCategory());
    CommonAuth::ASRRefineRequest request;
    request.clientSessionID = clientSessionID;
    request.audioURL = upload.downloadURL;
    request.durationMs = durationMS;
    request.format = AudioRecorder::rawValue(format);
    request.contentHash = contentHash(audioData);
    request.asrContext = context;
    request.refine = makeRefineParameters(config, false);
    request.idempotencyKey = CommonKit::uuidText(QUuid::createUuid());
    request.timeout = 300;
    const std::optional<QString> requestedKind =
        request.refine ? std::optional(request.refine->kind) : std::nullopt;

    QElapsedTimer timer;
    timer.start();
    std::optional<CommonAuth::ASRRefineResponse> response;
    try {
        response = co_await m_inputs.refineClient->run(std::move(request), cancel);
    } catch (const CommonAuth::ASRRefineError& error) {
        if (!error.shouldFallBackToLegacy())
            throw;
        CommonKit::logWarning(QStringLiteral("E2E asr-refine unavailable (%1); using legacy executor")
                                  .arg(error.stableReason()),
                              asrLogCategory());
    }
    throwIfOwnerGone();
    if (!response)
        co_return std::nullopt;
    const double elapsed = secondsSince(timer);
    double network = elapsed;
    if (response->refine.elapsedMs)
        network -= *response->refine.elapsedMs / 1000.0;
    m_networkDuration = std::max(network, 0.0);
    takeEndToEndAnswer(*response, requestedKind);
    CommonKit::logInfo(QStringLiteral("E2E asr-refine completed: asr=%1 chars=%2 refine=%3 elapsed_ms=%4")
                           .arg(response->asr.status)
                           .arg(response->asr.text.size())
                           .arg(response->refine.rawStatus)
                           .arg(qint64(elapsed * 1000.0)),
                       asrLogCategory());
    co_return response->asr.text;
}

void BatchTranscription::takeEndToEndAnswer(const CommonAuth::ASRRefineResponse& response,
                                            const std::optional<QString>& requestedKind) {
    const std::optional<QString> refined = response.refinedText();
    if (!refined) {
        m_refinement = Refinement{};
        return;
    }
    const auto& stage = response.refine;
    StreamingRefineResult result;
    result.refinedText = *refined;
    if (stage.response) {
        result.promptVersion = stage.response->promptVersion;
        result.requestId = stage.response->requestId;
    }
    result.modelUsed =
        stage.response && stage.response->modelUsed ? stage.response->modelUsed : stage.modelUsed;
    if (stage.elapsedMs)
        result.elapsedDuration = *stage.elapsedMs / 1000.0;
    m_refinement = Refinement{std::move(result), requestedKind};
}

} // namespace TessimarCore
