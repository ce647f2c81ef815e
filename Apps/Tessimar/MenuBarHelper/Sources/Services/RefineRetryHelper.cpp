#include <CommonAuth/RefineClient.h>
#include <CommonKit/Graphemes.h>
#include <CommonKit/LogKit.h>
#include <CommonKit/UuidText.h>
#include <CommonLLM/LLMClient.h>
#include <Shared/Models/TranscriptionRecord.h>
#include <Shared/Persistence/ConflictRetry.h>
#include <Shared/Persistence/ModelContext.h>
#include <Shared/Security/FieldEncryptor.h>
#include <TessimarCore/Services/Transcription/LLMTranscriptionService.h>

#include <QElapsedTimer>

#include <Models/RefineRetryError.h>
#include <Models/StreamingMetricsMeta.h>
#include <Services/BackgroundRefinementHistory.h>
#include <Services/RefineRetryHelper.h>
#include <Services/TranscriptionRecordRetrySnapshot.h>

namespace OrvoKeyboardHelper {

namespace {

using OrvoKeyboard::ModelContext;
using OrvoKeyboard::ProcessingMeta;
using OrvoKeyboard::TranscriptionRecord;
using TessimarCore::LLMTranscriptionService;

const CommonKit::LogCategory refineRetryHelperLog{QStringLiteral("HistoryRetry")};
const QString noSpeechReason = QStringLiteral("error.noSpeechDetected");

void saveThrough(const std::function<void()>& save, ModelContext& context) {
    if (save)
        save();
    else
        context.save();
}

std::optional<ProcessingMeta> keptWhenItHasContent(const ProcessingMeta& meta) {
    return meta.hasAlphaDebugContent() ? std::optional(meta) : std::nullopt;
}

} // namespace

RefineRetryHelper::Services RefineRetryHelper::Services::standard() {
    Services services;
    services.refine = [](CommonAuth::DictationRefineRequest request) {
        return CommonAuth::RefineClient::shared().refine(std::move(request));
    };
    services.makeTranscriptionService = [] {
        return std::make_unique<LLMTranscriptionService>(CommonLLM::LLMClient::shared(),
                                                         TessimarCore::AudioRecorder::Format::ogg);
    };
    return services;
}

HistoryRetryStatsEffect
RefineRetryHelper::statsEffect(bool wasSuccess,
                               const std::optional<TranscriptionRecordRetrySnapshot>& snapshot,
                               const TranscriptionRecord& record) {
    if (record.status)
        return {};
    const HistoryStatsContribution now = HistoryStatsContribution::of(record);
    if (!wasSuccess)
        return {HistoryRetryStatsEffect::AddSuccessfulRecord{now}};
    if (!snapshot)
        return {};
    return {HistoryRetryStatsEffect::ReplaceSuccessfulRecord{
        {snapshot->duration(), snapshot->wordCount(), snapshot->historyRecordingMode()}, now}};
}

QCoro::Task<HistoryRetryStatsEffect> RefineRetryHelper::retry(std::shared_ptr<TranscriptionRecord> record,
                                                              std::shared_ptr<ModelContext> modelContext,
                                                              HistoryRetryMode mode,
                                                              RecordMutationCommit commit, Services services,
                                                              CommonKit::CancellationToken cancel) {
    co_await BackgroundRefinementHistory::claimRetry(record, modelContext, mode, services.statsLockURL);
    const bool wasSuccess = !record->status;
    std::optional<TranscriptionRecordRetrySnapshot> snapshot;
    if (wasSuccess)
        snapshot.emplace(*record);
    // The effect is measured when the path saves, on the record as it then stands.
    const std::function<void()> save = [wasSuccess, snapshot, record, modelContext, commit] {
        const HistoryRetryStatsEffect effect = statsEffect(wasSuccess, snapshot, *record);
        const auto saveContext = [modelContext] { modelContext->save(); };
        if (commit)
            commit(effect, saveContext);
        else
            saveContext();
    };

    std::exception_ptr failure;
    try {
        const bool qualifies =
            mode == HistoryRetryMode::fromAudio ? record->canRetryFromRecording() : record->canRetry();
        if (!qualifies)
            throw RefineRetryError(RefineRetryError::Code::retryUnavailable);
        if (mode == HistoryRetryMode::automatic && !record->decryptedText().trimmed().isEmpty())
            co_await refineOnly(record, modelContext, save, services, cancel);
        else
            co_await fromAudio(record, modelContext, save, services, cancel);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!failure)
        co_return statsEffect(wasSuccess, snapshot, *record);
    if (snapshot) {
        // The path's failure is what the caller hears, not a failing commit of the restore.
        try {
            restore(record, *modelContext, save);
        } catch (...) {
        }
    }
    std::rethrow_exception(failure);
}

void RefineRetryHelper::restore(const std::shared_ptr<TranscriptionRecord>& record, ModelContext& context,
                                const std::function<void()>& save) {
    // A failed retry has stored nothing of its own but the claim: every save of its paths either went
    // through, which ended the retry as a success, or was rolled back. Putting the record back is reading
    // it back as stored, where what another writer saved while the retry ran (the edit verdict, the
    // recording's backfill) stays, and committing it; the snapshot taken before the retry is older than
    // that row.
    OrvoKeyboard::ConflictRetry::perform(
        context, QStringLiteral("Restore of history record ") + CommonKit::uuidText(record->id), [&] {
            context.refresh(record);
            if (!context.persistentIdentifier(record.get()))
                return;
            try {
                save();
            } catch (...) {
                context.rollback();
                throw;
            }
        });
}

QCoro::Task<> RefineRetryHelper::refineOnly(std::shared_ptr<TranscriptionRecord> record,
                                            std::shared_ptr<ModelContext> modelContext,
                                            std::function<void()> save, Services services,
                                            CommonKit::CancellationToken cancel) {
    const QString text = record->decryptedText();
    if (text.trimmed().isEmpty())
        throw RefineRetryError(RefineRetryError::Code::emptyTranscription);
    CommonKit::logInfo(QStringLiteral("Refine-only retry for record %1 (%2 chars)")
                           .arg(CommonKit::uuidText(record->id))
                           .arg(CommonKit::graphemeCount(text)),
                       refineRetryHelperLog);
    const TessimarCore::OutputMode outputMode = record->outputModeEnum();
    const std::optional<TessimarCore::TranslationLanguage> translation =
        record->targetTranslationLanguageEnum();
    const RefineRetrySteps::LanguageVariantPayload payload =
        RefineRetrySteps::retryLanguageVariantPreferences(*record, translation);
    const RefineRetrySteps::RefineCallResult result =
        co_await RefineRetrySteps::callRefine(services.refine, text, outputMode, translation, payload);
    RefineRetrySteps::Outcome outcome;
    outcome.acceptedText = RefineRetrySteps::validateRetryRefineOutput(text, result.refinedText, outputMode,
                                                                       translation.has_value());
    outcome.outputLanguage = record->language;
    outcome.outputMode = outputMode;
    outcome.translationLanguage = translation;
    outcome.languageVariantPreferences = payload;
    outcome.debugMetadata = makeRefineOnlyAlphaDebugSummary(*record, result);
    outcome.modelLabel = result.modelUsed;
    outcome.successLogPrefix = QStringLiteral("Refine-only retry");
    RefineRetrySteps::finish(*record, *modelContext, save, outcome, cancel);
}

QCoro::Task<> RefineRetryHelper::fromAudio(std::shared_ptr<TranscriptionRecord> record,
                                           std::shared_ptr<ModelContext> modelContext,
                                           std::function<void()> save, Services services,
                                           CommonKit::CancellationToken cancel) {
    const std::optional<QString> filename = OrvoKeyboard::FieldEncryptor::decrypt(record->audioFilename);
    if (!filename || filename->isEmpty())
        throw RefineRetryError(RefineRetryError::Code::noAudioFile);
    CommonKit::logInfo(
        QStringLiteral("Retrying record %1 from audio: %2").arg(CommonKit::uuidText(record->id), *filename),
        refineRetryHelperLog);
    const TessimarCore::OutputMode outputMode = record->outputModeEnum();
    const std::optional<TessimarCore::TranslationLanguage> translation =
        record->targetTranslationLanguageEnum();
    const RefineRetrySteps::LanguageVariantPayload payload =
        RefineRetrySteps::retryLanguageVariantPreferences(*record, translation);
    std::optional<TessimarCore::StreamingRefineConfig> refineConfig;
    if (!record->isEditHistoryRecord()) {
        TessimarCore::StreamingRefineConfig config;
        config.kind = QStringLiteral("dictation");
        config.mode = outputMode.apiValue();
        config.translationLanguage = translation ? translation->apiValue() : std::nullopt;
        config.languageVariantPreferences = payload;
        config.allowsEndToEndFallback = true;
        config.allowsEarlyRaw = false;
        refineConfig = config;
    }
    const std::optional<QString> fileType = OrvoKeyboard::FieldEncryptor::decrypt(record->audioFileType);

    const std::unique_ptr<LLMTranscriptionService> service = services.makeTranscriptionService();
    QElapsedTimer clock;
    clock.start();
    QString transcript;
    try {
        transcript =
            co_await service->retryFromAudioFile(*filename, fileType, record->duration, refineConfig);
    } catch (...) {
        throw RefineRetryError(RefineRetryError::Code::wrapped,
                               RefineRetrySteps::userFacingMessage(std::current_exception()),
                               std::current_exception());
    }
    const double elapsed = clock.nsecsElapsed() / 1e9;
    std::optional<RefineRetrySteps::RefineCallResult> refineResult;
    if (service->canReuseServerRefineResult()) {
        if (const std::optional<TessimarCore::StreamingRefineResult> server =
                service->lastStreamingRefineResult())
            refineResult = RefineRetrySteps::RefineCallResult{server->refinedText, server->modelUsed,
                                                              server->elapsedDuration.value_or(0)};
    }
    const double recognitionTime = service->lastASRNetworkDuration().value_or(elapsed);
    const std::optional<QString> detectedLanguage = service->detectedLanguage();
    cancel.throwIfCancelled();

    if (transcript.trimmed().isEmpty()) {
        if (record->status && record->errorReason != noSpeechReason) {
            record->errorReason = noSpeechReason;
            try {
                saveThrough(save, *modelContext);
            } catch (...) {
                modelContext->rollback();
            }
        }
        throw RefineRetryError(RefineRetryError::Code::emptyTranscription);
    }
    if (!refineResult)
        refineResult = co_await RefineRetrySteps::callRefine(services.refine, transcript, outputMode,
                                                             translation, payload);
    RefineRetrySteps::Outcome outcome;
    outcome.acceptedText = RefineRetrySteps::validateRetryRefineOutput(transcript, refineResult->refinedText,
                                                                       outputMode, translation.has_value());
    outcome.outputLanguage = detectedLanguage ? detectedLanguage : record->language;
    outcome.outputMode = outputMode;
    outcome.translationLanguage = translation;
    outcome.languageVariantPreferences = payload;
    outcome.debugMetadata = makeFromAudioAlphaDebugSummary(*service, recognitionTime, *refineResult);
    outcome.modelLabel = refineResult->modelUsed;
    outcome.newTranscript = transcript;
    outcome.newLanguage = detectedLanguage;
    outcome.successLogPrefix = QStringLiteral("Audio retry");
    RefineRetrySteps::finish(*record, *modelContext, save, outcome, cancel);
}

std::optional<ProcessingMeta>
RefineRetryHelper::makeRefineOnlyAlphaDebugSummary(const TranscriptionRecord& record,
                                                   const RefineRetrySteps::RefineCallResult& refineResult) {
    std::optional<ProcessingMeta> source = record.decodedAlphaDebugSummary();
    if (!source)
        source = record.decodedProcessingMeta();
    const ProcessingMeta from = source.value_or(ProcessingMeta{});
    ProcessingMeta meta;
    meta.totalProcessingDuration = refineResult.elapsed;
    meta.refineDuration = refineResult.elapsed;
    meta.refineModelUsed = refineResult.modelUsed;
    meta.asrDuration = from.asrDuration;
    meta.streamingSessionId = from.streamingSessionId;
    meta.asrModelUsed = from.asrModelUsed;
    meta.streamingMode = from.streamingMode;
    meta.streamingUsedFallback = from.streamingUsedFallback;
    meta.streamingConnectionDuration = from.streamingConnectionDuration;
    meta.streamingFirstPartialDuration = from.streamingFirstPartialDuration;
    meta.streamingCommitToFinalDuration = from.streamingCommitToFinalDuration;
    meta.streamingChunkCount = from.streamingChunkCount;
    meta.streamingFailureReason = from.streamingFailureReason;
    meta.streamingFailureDetail = from.streamingFailureDetail;
    meta.streamingTotalBytes = from.streamingTotalBytes;
    meta.streamingPCMBytes = from.streamingPCMBytes;
    meta.streamingEncodedOggBytes = from.streamingEncodedOggBytes;
    meta.streamingWireBytes = from.streamingWireBytes;
    meta.streamingBinaryAudio = from.streamingBinaryAudio;
    meta.streamingConnectionDead = from.streamingConnectionDead;
    meta.engineRestartCount = from.engineRestartCount;
    meta.routeChangeCount = from.routeChangeCount;
    meta.interruptionCount = from.interruptionCount;
    meta.converterFailureCount = from.converterFailureCount;
    return keptWhenItHasContent(meta);
}

std::optional<ProcessingMeta>
RefineRetryHelper::makeFromAudioAlphaDebugSummary(const LLMTranscriptionService& transcriptionService,
                                                  double asrDuration,
                                                  const RefineRetrySteps::RefineCallResult& refineResult) {
    ProcessingMeta meta;
    meta.totalProcessingDuration = asrDuration + refineResult.elapsed;
    meta.asrDuration = asrDuration;
    meta.refineDuration = refineResult.elapsed;
    meta.refineModelUsed = refineResult.modelUsed;
    meta.asrModelUsed = transcriptionService.confirmedASRModelUsed();
    const std::optional<bool> usedFallback = transcriptionService.lastStreamingUsedFallback();
    meta.streamingUsedFallback = usedFallback;
    meta.streamingMode = usedFallback ? std::optional(!*usedFallback) : std::nullopt;
    if (const std::optional<TessimarCore::StreamingASRMetrics> metrics =
            transcriptionService.lastStreamingMetrics())
        StreamingMetricsMeta::fill(meta, *metrics);
    if (const auto error = transcriptionService.lastStreamingError())
        meta.streamingFailureDetail = error->errorDescription();
    return keptWhenItHasContent(meta);
}

} // namespace OrvoKeyboardHelper
