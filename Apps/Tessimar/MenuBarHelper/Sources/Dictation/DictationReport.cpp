#include "DictationReport.h"

#include <AnalyticsKit/AnalyticsFunctions.h>
#include <AnalyticsKit/CrashReporter.h>
#include <CommonKit/BundleInfo.h>
#include <Shared/Analytics/ModelTelemetry.h>
#include <Shared/Analytics/ProcessingMetaAnalytics.h>
#include <Shared/Config/AppConfig.h>
#include <Shared/Config/InternationalRouting.h>
#include <Shared/Models/TranscriptionRecord.h>
#include <Shared/Security/FieldEncryptor.h>
#include <TessimarCore/Models/StreamingASROption.h>
#include <TessimarCore/Services/Transcription/LLMTranscriptionService.h>

#include <Dictation/Dictation.h>
#include <Dictation/DictationContexts.h>
#include <Dictation/DictationHistorySaving.h>
#include <Dictation/DictationRefinement.h>
#include <Dictation/DictationSession.h>
#include <Dictation/DictationStop.h>
#include <Models/StreamingMetricsMeta.h>
#include <algorithm>
#include <cmath>

using namespace OrvoKeyboard;

namespace OrvoKeyboardHelper {

namespace {

int milliseconds(double seconds) {
    const double value = seconds * 1000;
    return std::isfinite(value) ? int(std::clamp(std::trunc(value), -2147483648.0, 2147483647.0)) : 0;
}

// The streaming statistics both kinds of record keep; `withFinalToRefine` for a dictation that got text.
void fillStreamingMetrics(ProcessingMeta& meta, const TessimarCore::LLMTranscriptionService& service,
                          bool withFinalToRefine) {
    if (const auto fallback = service.lastStreamingUsedFallback()) {
        meta.streamingUsedFallback = *fallback;
        meta.streamingMode = !*fallback;
    }
    if (const auto metrics = service.lastStreamingMetrics()) {
        StreamingMetricsMeta::fill(meta, *metrics);
        if (withFinalToRefine)
            meta.streamingFinalToRefineDuration = metrics->finalToRefineDuration;
    }
    if (const auto error = service.lastStreamingError()) {
        meta.streamingFailureReason = error->stableFailureReason();
        meta.streamingFailureDetail = error->errorDescription();
    }
}

std::optional<QString> hostOf(const QUrl& url) {
    return url.host().isEmpty() ? std::nullopt : std::optional<QString>(url.host());
}

// "true" only when the last streaming session is known to have fallen back.
QString fallbackTag(const TessimarCore::LLMTranscriptionService& service) {
    return service.lastStreamingUsedFallback() == true ? QStringLiteral("true") : QStringLiteral("false");
}

} // namespace

std::optional<QString> DictationReport::metaAppVersion() {
    const QString version = CommonKit::BundleInfo::main().shortVersion;
    return version.isEmpty() ? std::nullopt : std::optional<QString>(version);
}

void DictationReport::fillApplication(TranscriptionRecord& record,
                                      const std::optional<DictationContext>& context) {
    if (!context)
        return;
    record.appName = context->appName;
    record.appBundleId = context->bundleId;
    record.appType = AppTypes::rawValue(context->appType);
}

// The metadata of a dictation that produced text.
ProcessingMeta DictationReport::dictationMeta(const DictationSession& session, const QDateTime& completedAt) {
    const auto& service = session.transcriptionService();
    ProcessingMeta meta;
    if (session.stopping().processingStartTime())
        meta.totalProcessingDuration =
            double(session.stopping().processingStartTime()->msecsTo(completedAt)) / 1000;
    meta.asrDuration = session.stopping().lastAsrDuration();
    meta.asrNetworkDuration = service.lastASRNetworkDuration();
    meta.audioStopDuration = service.lastAudioStopDuration();
    meta.audioSaveDuration = service.lastAudioSaveDuration();
    meta.ossRequestDuration = service.lastOSSRequestDuration();
    meta.ossUploadDuration = service.lastOSSUploadDuration();
    meta.ossTotalDuration = service.lastOSSTotalDuration();
    meta.refineDuration = session.refinement().lastRefineDuration();
    meta.refineModelUsed = session.refinement().lastRefineModel();
    if (session.dictation().transcript.detectedLanguage)
        meta.detectedLanguages = QStringList{*session.dictation().transcript.detectedLanguage};
    session.historySaving().addClientRefineDiagnostics(meta);
    meta.asrModelUsed = service.lastASRModelUsed();
    fillStreamingMetrics(meta, service, true);
    meta.streamingRecoveryTrigger = service.lastStreamingRecoveryTrigger();
    meta.streamingCommitSent = service.lastStreamingCommitSent();
    meta.logicalActionId = service.lastLogicalActionId();
    meta.streamingV2Enabled = true;
    meta.streamingV2RefineReceived =
        service.lastRefineResultSource() == TessimarCore::RefineResultSource::streaming &&
        service.lastStreamingUsedFallback() == false && !session.dictation().editSelection.activatedLate;
    return meta;
}

// The metadata of an attempt without usable text.
ProcessingMeta DictationReport::errorRecordMeta(const DictationSession& session) {
    ProcessingMeta meta;
    session.historySaving().addClientRefineDiagnostics(meta);
    meta.asrModelUsed = session.transcriptionService().confirmedASRModelUsed();
    fillStreamingMetrics(meta, session.transcriptionService(), false);
    return meta;
}

QString DictationReport::analyticsASRProvider(const TessimarCore::LLMTranscriptionService& service) {
    const auto model = service.lastASRModelUsed();
    if (!model || model->isEmpty())
        return QStringLiteral("backend-default");
    if (AppConfig::isAlpha())
        return *model;
    const QString label = ModelTelemetry::asrLabel(model, false);
    return label.isEmpty() ? QStringLiteral("backend-default") : label;
}

// "voice_capture_failed" with the properties both failure stages share.
AnalyticsKit::AnalyticsEvent DictationReport::failureEvent(const DictationSession& session,
                                                           const QString& errorType,
                                                           const QString& errorStage,
                                                           const std::optional<QString>& errorDetail) {
    const auto& service = session.transcriptionService();
    const auto fallback = service.lastStreamingUsedFallback();
    QVariantMap properties{
        {QStringLiteral("platform"), rawValue(AnalyticsPlatform::macos)},
        {QStringLiteral("asr_mode"),
         fallback == false ? QStringLiteral("streaming") : QStringLiteral("http")},
        {QStringLiteral("error_type"), errorType},
        {QStringLiteral("error_stage"), errorStage},
        {QStringLiteral("asr_provider"), analyticsASRProvider(service)},
        {QStringLiteral("recording_duration_ms"), milliseconds(session.dictation().recording.duration)},
    };
    if (errorDetail)
        properties.insert(QStringLiteral("error_detail"), *errorDetail);
    const auto metrics = service.lastStreamingMetrics();
    if (metrics && metrics->sessionId)
        properties.insert(QStringLiteral("streaming_session_id"), *metrics->sessionId);
    if (fallback)
        properties.insert(QStringLiteral("streaming_used_fallback"), *fallback);
    if (const auto error = service.lastStreamingError())
        properties.insert(QStringLiteral("streaming_failure_reason"), error->stableFailureReason());
    if (const auto trigger = service.lastStreamingRecoveryTrigger())
        properties.insert(QStringLiteral("streaming_recovery_trigger"), *trigger);
    if (const auto sent = service.lastStreamingCommitSent())
        properties.insert(QStringLiteral("streaming_commit_sent"), *sent);
    if (const auto action = service.lastLogicalActionId())
        properties.insert(QStringLiteral("logical_action_id"), *action);
    if (metrics) {
        properties.insert(QStringLiteral("streaming_pcm_bytes"), metrics->totalPCMBytes);
        properties.insert(QStringLiteral("streaming_encoded_ogg_bytes"), metrics->totalEncodedOggBytes);
        properties.insert(QStringLiteral("streaming_wire_bytes"), metrics->totalWireBytes);
    }
    return AnalyticsKit::AnalyticsEvent(QStringLiteral("voice_capture_failed"), properties,
                                        QDateTime::currentDateTimeUtc());
}

AnalyticsKit::AnalyticsEvent
DictationReport::completionEvent(const DictationSession& session, const ProcessingMeta& meta,
                                 qint64 wordCount,
                                 const std::optional<TessimarCore::CaptureUsageContext>& usageContext) {
    const bool international = InternationalRouting::isEnabled();
    const auto streaming = TessimarCore::StreamingASROption::baseURL();
    return analyticsEvent(
        meta, AnalyticsPlatform::macos, session.currentMode().rawValue(),
        milliseconds(session.dictation().recording.duration), int(wordCount), std::nullopt, usageContext,
        international, hostOf(international ? AppConfig::apiBaseURLEdge() : AppConfig::apiBaseURL()),
        hostOf(international ? AppConfig::acceleratedAPIBaseURLEdge() : AppConfig::acceleratedAPIBaseURL()),
        streaming ? hostOf(*streaming) : std::nullopt);
}

// An error record of the session's attempt keeping `file`, before its encrypted fields.
std::shared_ptr<TranscriptionRecord>
DictationReport::newErrorRecord(const DictationSession& session, const QString& reason,
                                const TessimarCore::AudioFileInfo& file) {
    const double duration = session.dictation().recording.duration;
    auto record = std::make_shared<TranscriptionRecord>(
        QUuid::createUuid(), QString(), std::nullopt, session.currentMode().rawValue(), std::nullopt,
        duration > 0 ? std::optional(duration) : std::nullopt, QStringLiteral("dictation"), std::nullopt);
    record->recordingMode =
        session.dictation().editSelection.isEditing ? QStringLiteral("edit") : QStringLiteral("dictation");
    record->targetTranslationLanguage = TranscriptionRecord::normalizedTargetTranslationLanguage(
        session.dictation().refine.translationLanguage);
    record->status = QStringLiteral("error");
    record->errorReason = reason;
    record->audioFileSize = file.fileSize;
    record->metaAppVersion = metaAppVersion();
    fillApplication(*record, session.contexts().currentContext());
    return record;
}

// The empty transcript, the diagnostics and the recording's name and type, encrypted. Throws when
// encryption or encoding fails.
void DictationReport::storeErrorRecordFields(TranscriptionRecord& record, const DictationSession& session,
                                             const TessimarCore::AudioFileInfo& file,
                                             const std::optional<QString>& fileType) {
    record.setEncryptedText(QString());
    const ProcessingMeta meta = errorRecordMeta(session);
    const auto kept = meta.hasAlphaDebugContent() ? std::optional(meta) : std::nullopt;
    record.setSessionDiagnostics(kept);
    if (AppConfig::isAlpha())
        record.setAlphaDebugSummary(kept);
    record.audioFilename = FieldEncryptor::encrypt(file.filename);
    record.audioFileType = FieldEncryptor::encrypt(DictationHistorySaving::normalizedAudioFileType(fileType));
}

void DictationReport::captureErrorRecordReport(const std::exception_ptr& error, const QString& errorType,
                                               const TessimarCore::LLMTranscriptionService& service) {
    const QString asrProvider = analyticsASRProvider(service);
    const QString streamingUsedFallback = fallbackTag(service);
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& thrown) {
        AnalyticsKit::CrashReporter::shared().captureError(
            thrown, errorType, QStringLiteral("asr"),
            {{QStringLiteral("asr_provider"), asrProvider},
             {QStringLiteral("streaming_used_fallback"), streamingUsedFallback}});
    } catch (...) {
    }
}

} // namespace OrvoKeyboardHelper
