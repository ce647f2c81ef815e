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
#include <TessimarCore/Services/History/RecordingHistoryManager.h>
#include <TessimarCore/Services/Transcription/ASRSystemPrompt.h>
#include <TessimarCore/Services/Transcription/LLMTranscriptionService.h>

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QPointer>

#include <cmath>
#include <openssl/sha.h>

namespace TessimarCore {

using CommonKit::CancellationToken;

namespace {

// Seconds a batch request may claim: finite and positive, at most 599; otherwise 0.
double clampedDuration(double seconds) {
    return std::isfinite(seconds) && seconds > 0 ? std::min(seconds, 599.0) : 0.0;
}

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

} // namespace

// Public entries.

QCoro::Task<TranscriptionResult>
LLMTranscriptionService::transcribe(QByteArray audioData, AudioRecorder::Format audioFormat, double duration,
                                    std::optional<QUuid> clientSessionID, CancellationToken token) {
    store(m_lastRecordingDuration, duration, Property::lastRecordingDuration);
    const std::pair<std::optional<double>*, Property> timings[] = {
        {&m_lastAudioStopDuration, Property::lastAudioStopDuration},
        {&m_lastAudioSaveDuration, Property::lastAudioSaveDuration},
        {&m_lastOSSRequestDuration, Property::lastOSSRequestDuration},
        {&m_lastOSSUploadDuration, Property::lastOSSUploadDuration},
        {&m_lastOSSTotalDuration, Property::lastOSSTotalDuration},
        {&m_lastASRNetworkDuration, Property::lastASRNetworkDuration}};
    for (const auto& [field, property] : timings)
        store(*field, std::optional<double>(), property);
    QPointer<LLMTranscriptionService> self(this);
    const QString text =
        co_await transcribeCore(std::move(audioData), audioFormat, duration, clientSessionID, token);
    if (!self)
        throw TranscriptionError::sessionInvalidated();
    co_return TranscriptionResult{text,
                                  m_detectedLanguage,
                                  m_detectedEmotion,
                                  m_lastAudioStopDuration,
                                  m_lastAudioSaveDuration,
                                  m_lastOSSRequestDuration,
                                  m_lastOSSUploadDuration,
                                  m_lastOSSTotalDuration,
                                  m_lastOSSProvider,
                                  m_lastASRNetworkDuration,
                                  m_dictionary ? std::optional<qint64>(m_dictionary->size()) : std::nullopt};
}

QCoro::Task<QString> LLMTranscriptionService::transcribeFile(QString path) {
    setState(TranscriptionState::processing());
    setStreamingRefineConfig(std::nullopt);
    beginBatchRecording(0.0);
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        const auto error = TranscriptionError::unknown(file.errorString());
        setState(TranscriptionState::failed(error.errorDescription()));
        throw error;
    }
    const QByteArray bytes = file.readAll();
    QPointer<LLMTranscriptionService> self(this);
    try {
        const QString text = co_await transcribeCore(
            bytes, m_audioRecorder->format(), clampedDuration(m_audioRecorder->duration()), std::nullopt, {});
        if (self)
            setState(TranscriptionState::completed(text));
        co_return text;
    } catch (...) {
        if (self)
            setState(TranscriptionState::failed(CommonKit::describeError(std::current_exception())));
        throw;
    }
}

QCoro::Task<QString> LLMTranscriptionService::transcribeUploadedAudio(QByteArray data, QString mimeType,
                                                                      double duration) {
    setState(TranscriptionState::processing());
    beginBatchRecording(0.0);
    QPointer<LLMTranscriptionService> self(this);
    try {
        const auto upload = co_await uploadAudioForASR(std::move(data), mimeType, {});
        QElapsedTimer timer;
        timer.start();
        const CommonLLM::ChatResponse response = co_await m_llmClient.send(
            {audioMessage(upload.accessURL, mimeType, duration)}, std::nullopt, recognitionOptions());
        if (!self)
            throw TranscriptionError::sessionInvalidated();
        store(m_lastASRNetworkDuration, std::optional(double(timer.nsecsElapsed()) / 1e9),
              Property::lastASRNetworkDuration);
        const QString text = response.message.effectiveTextContent();
        applyAudioAnnotation(response.message);
        setState(TranscriptionState::completed(text));
        co_return text;
    } catch (...) {
        if (self)
            setState(TranscriptionState::failed(CommonKit::describeError(std::current_exception())));
        throw;
    }
}

// A whole recording has no capture stop or save of its own.
void LLMTranscriptionService::beginBatchRecording(double duration) {
    store(m_lastRecordingDuration, duration, Property::lastRecordingDuration);
    store(m_lastAudioStopDuration, std::optional<double>(), Property::lastAudioStopDuration);
    store(m_lastAudioSaveDuration, std::optional<double>(), Property::lastAudioSaveDuration);
}

// The core operation.

QCoro::Task<QString> LLMTranscriptionService::transcribeCore(QByteArray audioData,
                                                             AudioRecorder::Format format, double duration,
                                                             std::optional<QUuid> clientSessionID,
                                                             CancellationToken cancel) {
    store(m_detectedLanguage, std::optional<QString>(), Property::detectedLanguage);
    store(m_detectedEmotion, std::optional<QString>(), Property::detectedEmotion);
    store(m_lastOSSProvider, std::optional<QString>(), Property::lastOSSProvider);
    setLastStreamingRefineResult(std::nullopt);
    store(m_lastOSSRequestDuration, std::optional<double>(), Property::lastOSSRequestDuration);
    store(m_lastOSSUploadDuration, std::optional<double>(), Property::lastOSSUploadDuration);
    store(m_lastOSSTotalDuration, std::optional<double>(), Property::lastOSSTotalDuration);
    store(m_lastASRNetworkDuration, std::optional<double>(), Property::lastASRNetworkDuration);
    store(m_lastAudioFileType, std::optional(AudioRecorder::mimeType(format)), Property::lastAudioFileType);
    store(m_lastAudioFileSize, std::optional<qint64>(audioData.size()), Property::lastAudioFileSize);
    CommonKit::logInfo(
        QStringLiteral("transcribe: provider=asr-a, dictionary=%1 terms, format=%2, dataSize=%3")
            .arg(m_dictionary ? m_dictionary->size() : 0)
            .arg(AudioRecorder::rawValue(format))
            .arg(audioData.size()),
        asrLogCategory());
    co_return co_await transcribeWithLLM(std::move(audioData), format, duration, clientSessionID, cancel);
}

QCoro::Task<QString> LLMTranscriptionService::transcribeWithLLM(QByteArray audioData,
                                                                AudioRecorder::Format format, double duration,
                                                                std::optional<QUuid> clientSessionID,
                                                                CancellationToken cancel) {
    QPointer<LLMTranscriptionService> self(this);
    const QString mime = AudioRecorder::mimeType(format);
    const CommonAuth::TempOSSUploadResult upload = co_await uploadAudioForASR(audioData, mime, cancel);
    if (!self)
        throw TranscriptionError::sessionInvalidated();
    const std::optional<QString> refined =
        co_await transcribeAndRefineEndToEnd(upload, audioData, format, duration, clientSessionID, cancel);
    if (!self)
        throw TranscriptionError::sessionInvalidated();
    if (refined)
        co_return *refined;
    const std::optional<QString> prompt =
        ASRSystemPrompt::buildASRSystemPrompt(m_dictionary, m_environmentContext, m_referenceTexts);
    CommonKit::logInfo(
        QStringLiteral("transcribeWithLLM: hasSystemPrompt=%1")
            .arg(prompt && !prompt->isEmpty() ? QStringLiteral("true") : QStringLiteral("false")),
        asrLogCategory());
    QElapsedTimer timer;
    timer.start();
    const CommonLLM::ChatResponse response = co_await m_llmClient.send(
        {audioMessage(upload.accessURL, mime, duration)}, prompt, recognitionOptions(), cancel);
    if (!self)
        throw TranscriptionError::sessionInvalidated();
    store(m_lastASRNetworkDuration, std::optional(double(timer.nsecsElapsed()) / 1e9),
          Property::lastASRNetworkDuration);
    applyAudioAnnotation(response.message);
    co_return response.message.effectiveTextContent();
}

void LLMTranscriptionService::applyAudioAnnotation(const CommonLLM::LLMMessage& message) {
    if (!message.annotations)
        return;
    for (const auto& annotation : *message.annotations) {
        if (annotation.type != QLatin1String("audio_info"))
            continue;
        store(m_detectedLanguage, annotation.language, Property::detectedLanguage);
        store(m_detectedEmotion, annotation.emotion, Property::detectedEmotion);
        return;
    }
}

QCoro::Task<CommonAuth::TempOSSUploadResult>
LLMTranscriptionService::uploadAudioForASR(QByteArray audioData, QString mimeType, CancellationToken cancel) {
    QPointer<LLMTranscriptionService> self(this);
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
        co_await m_stopTiming.sleep(m_stopTiming.uploadRetryPause, cancel);
        upload = co_await uploads.uploadAudio(audioData, mimeType, std::nullopt, cancel);
    }
    if (!self)
        throw TranscriptionError::sessionInvalidated();
    store(m_lastOSSProvider, std::optional(uploadRoute(*upload)), Property::lastOSSProvider);
    store(m_lastOSSRequestDuration, upload->ossRequestDuration, Property::lastOSSRequestDuration);
    store(m_lastOSSUploadDuration, upload->ossUploadDuration, Property::lastOSSUploadDuration);
    store(m_lastOSSTotalDuration, upload->ossTotalDuration, Property::lastOSSTotalDuration);
    co_return *upload;
}

// End-to-end recognise-and-refine.

bool LLMTranscriptionService::isValidEndToEndRefineConfig(const StreamingRefineConfig& config) {
    if (!config.allowsEndToEndFallback)
        return false;
    if (config.kind == QLatin1String("dictation"))
        return !config.selectedText;
    if (config.kind == QLatin1String("edit"))
        return !config.translationLanguage && config.selectedText && !config.selectedText->isEmpty();
    return false;
}

std::optional<CommonAuth::ASRRefineParameters>
LLMTranscriptionService::makeRefineParameters(const std::optional<StreamingRefineConfig>& config,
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

QCoro::Task<std::optional<QString>> LLMTranscriptionService::transcribeAndRefineEndToEnd(
    CommonAuth::TempOSSUploadResult upload, QByteArray audioData, AudioRecorder::Format format,
    double duration, std::optional<QUuid> clientSessionID, CancellationToken cancel) {
    const std::optional<StreamingRefineConfig> config = m_streamingRefineConfig;
    if (!config || !isValidEndToEndRefineConfig(*config) || !m_asrRefineClient)
        co_return std::nullopt;
    const qint64 durationMS = std::llround(duration * 1000.0);
    if (durationMS <= 0) {
        CommonKit::logInfo(QStringLiteral("E2E asr-refine skipped: unknown clip duration"), asrLogCategory());
        co_return std::nullopt;
    }
    const std::optional<QString> context =
        ASRSystemPrompt::buildASRSystemPrompt(m_dictionary, m_environmentContext, m_referenceTexts);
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

    QPointer<LLMTranscriptionService> self(this);
    QElapsedTimer timer;
    timer.start();
    std::optional<CommonAuth::ASRRefineResponse> response;
    try {
        response = co_await m_asrRefineClient->run(std::move(request), cancel);
    } catch (const CommonAuth::ASRRefineError& error) {
        if (!error.shouldFallBackToLegacy())
            throw;
        CommonKit::logWarning(QStringLiteral("E2E asr-refine unavailable (%1); using legacy executor")
                                  .arg(error.stableReason()),
                              asrLogCategory());
    }
    if (!self)
        throw TranscriptionError::sessionInvalidated();
    if (!response)
        co_return std::nullopt;
    const double elapsed = double(timer.nsecsElapsed()) / 1e9;
    double network = elapsed;
    if (response->refine.elapsedMs)
        network -= *response->refine.elapsedMs / 1000.0;
    store(m_lastASRNetworkDuration, std::optional(std::max(network, 0.0)), Property::lastASRNetworkDuration);
    applyEndToEndRefineResult(*response, requestedKind);
    CommonKit::logInfo(QStringLiteral("E2E asr-refine completed: asr=%1 chars=%2 refine=%3 elapsed_ms=%4")
                           .arg(response->asr.status)
                           .arg(response->asr.text.size())
                           .arg(response->refine.rawStatus)
                           .arg(qint64(elapsed * 1000.0)),
                       asrLogCategory());
    co_return response->asr.text;
}

void LLMTranscriptionService::applyEndToEndRefineResult(const CommonAuth::ASRRefineResponse& response,
                                                        const std::optional<QString>& requestedKind) {
    const std::optional<QString> refined = response.refinedText();
    if (!refined) {
        storeAlways(m_lastStreamingRefineResult, std::optional<StreamingRefineResult>(),
                    Property::lastStreamingRefineResult);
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
    storeAlways(m_lastStreamingRefineResult, std::optional(result), Property::lastStreamingRefineResult);
    store(m_lastStreamingRefineKind, requestedKind, Property::lastStreamingRefineKind);
    store(m_lastRefineResultSource, std::optional(RefineResultSource(RefineResultSource::httpFallback)),
          Property::lastRefineResultSource);
}

// Retry from a stored recording.

AudioRecorder::Format LLMTranscriptionService::savedAudioFormat(const std::optional<QString>& audioFileType,
                                                                const QString& filename) {
    const QString extension = QFileInfo(filename).suffix();
    const std::optional<QString> candidates[] = {
        audioFileType, filename.contains(QLatin1Char('.')) ? std::optional(extension) : std::nullopt};
    for (const auto& candidate : candidates) {
        if (!candidate)
            continue;
        const QString normalized = candidate->trimmed().toLower();
        if (normalized.isEmpty())
            continue;
        const QStringList pieces = normalized.split(QLatin1Char('/'), Qt::SkipEmptyParts);
        const QString token = pieces.isEmpty() ? normalized : pieces.last();
        if (token == QLatin1String("opus"))
            return AudioRecorder::Format::ogg;
        if (const auto format = AudioRecorder::formatFromRawValue(token))
            return *format;
    }
    return AudioRecorder::Format::ogg;
}

QCoro::Task<QString>
LLMTranscriptionService::retryFromAudioFile(QString filename, std::optional<QString> audioFileType,
                                            std::optional<double> duration,
                                            std::optional<StreamingRefineConfig> refineConfig) {
    auto& history = RecordingHistoryManager::shared();
    const std::optional<QByteArray> audio =
        history.isEnabled() ? history.getAudioData(filename) : std::optional<QByteArray>();
    if (!audio)
        throw TranscriptionError::unknown(QStringLiteral("Recording file not found"));
    setState(TranscriptionState::processing());
    setStreamingRefineConfig(std::move(refineConfig));
    const double used = clampedDuration(duration.value_or(0.0));
    beginBatchRecording(used);
    const AudioRecorder::Format format = savedAudioFormat(audioFileType, filename);
    QPointer<LLMTranscriptionService> self(this);
    std::exception_ptr failure;
    QString text;
    try {
        text = co_await transcribeCore(*audio, format, used, std::nullopt, {});
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self) {
        if (failure)
            std::rethrow_exception(failure);
        co_return text;
    }
    if (failure) {
        const QString description = CommonKit::describeError(failure);
        setState(TranscriptionState::failed(description));
        finishEventStream(TranscriptionEvent::error(description));
        std::rethrow_exception(failure);
    }
    setState(TranscriptionState::completed(text));
    finishEventStream(TranscriptionEvent::final(text));
    co_return text;
}

} // namespace TessimarCore
