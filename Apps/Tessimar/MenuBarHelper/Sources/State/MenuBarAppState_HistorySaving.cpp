#include "MenuBarAppState.h"

#include <AnalyticsKit/AnalyticsFunctions.h>
#include <AnalyticsKit/CrashReporter.h>
#include <CommonKit/BundleInfo.h>
#include <CommonKit/LogKit.h>
#include <CommonKit/UuidText.h>
#include <Shared/Analytics/AnalyticsErrorClassification.h>
#include <Shared/Analytics/AnalyticsErrorType.h>
#include <Shared/Analytics/ModelTelemetry.h>
#include <Shared/Analytics/ProcessingMetaAnalytics.h>
#include <Shared/Config/InternationalRouting.h>
#include <Shared/InterProcess/InterProcessChannel.h>
#include <Shared/Models/TranscriptionRecord.h>
#include <Shared/Persistence/ModelContext.h>
#include <Shared/Security/FieldEncryptor.h>
#include <Shared/Services/HistoryAudioCleanupService.h>
#include <Shared/Services/HistoryDebugArtifactStore.h>
#include <TessimarCore/Models/RefineModelOption.h>
#include <TessimarCore/Models/StreamingASROption.h>
#include <TessimarCore/Models/TextCharacters.h>
#include <TessimarCore/Services/Transcription/LLMTranscriptionService.h>

#include <QPointer>

#include <Models/StreamingMetricsMeta.h>
#include <Services/BackgroundRefinementHistoryOwner.h>
#include <cmath>

using namespace OrvoKeyboard;

namespace OrvoKeyboardHelper {

namespace {

const CommonKit::LogCategory category{QStringLiteral("MenuBarState")};
const QString asrProviderLabel = QStringLiteral("asr-a");
const QString defaultRefineModel = QStringLiteral("llm-auto");
constexpr double maximumRecordingSeconds = 599;

QString describe(const std::exception& error) {
    return QString::fromUtf8(error.what());
}

std::optional<QString> metaAppVersion() {
    const QString version = CommonKit::BundleInfo::main().shortVersion;
    return version.isEmpty() ? std::nullopt : std::optional<QString>(version);
}

// The shortest decimal that reads back to the same value, whole numbers with ".0": "3.5", "12.0".
QString logSeconds(double seconds) {
    QString text = QString::number(seconds, 'g', QLocale::FloatingPointShortest);
    if (std::isfinite(seconds) && !text.contains(QLatin1Char('.')) && !text.contains(QLatin1Char('e')))
        text += QStringLiteral(".0");
    return text;
}

int milliseconds(double seconds) {
    const double value = seconds * 1000;
    return std::isfinite(value) ? int(std::clamp(std::trunc(value), -2147483648.0, 2147483647.0)) : 0;
}

void fillApplication(TranscriptionRecord& record, const std::optional<DictationContext>& context) {
    if (!context)
        return;
    record.appName = context->appName;
    record.appBundleId = context->bundleId;
    record.appType = AppTypes::rawValue(context->appType);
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

// The metadata of a dictation that produced text.
ProcessingMeta dictationMeta(const MenuBarAppState& session, const QDateTime& completedAt) {
    const auto& service = session.transcriptionService();
    ProcessingMeta meta;
    if (session.processingStartTime())
        meta.totalProcessingDuration = double(session.processingStartTime()->msecsTo(completedAt)) / 1000;
    meta.asrDuration = session.lastAsrDuration();
    meta.asrNetworkDuration = service.lastASRNetworkDuration();
    meta.audioStopDuration = service.lastAudioStopDuration();
    meta.audioSaveDuration = service.lastAudioSaveDuration();
    meta.ossRequestDuration = service.lastOSSRequestDuration();
    meta.ossUploadDuration = service.lastOSSUploadDuration();
    meta.ossTotalDuration = service.lastOSSTotalDuration();
    meta.refineDuration = session.lastRefineDuration();
    meta.refineModelUsed = session.lastRefineModel();
    if (session.dictation().transcript.detectedLanguage)
        meta.detectedLanguages = QStringList{*session.dictation().transcript.detectedLanguage};
    session.addClientRefineDiagnostics(meta);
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
ProcessingMeta errorRecordMeta(const MenuBarAppState& session) {
    ProcessingMeta meta;
    session.addClientRefineDiagnostics(meta);
    meta.asrModelUsed = session.transcriptionService().confirmedASRModelUsed();
    fillStreamingMetrics(meta, session.transcriptionService(), false);
    return meta;
}

QString analyticsASRProvider(const TessimarCore::LLMTranscriptionService& service) {
    const auto model = service.lastASRModelUsed();
    if (!model || model->isEmpty())
        return QStringLiteral("backend-default");
    if (AppConfig::isAlpha())
        return *model;
    const QString label = ModelTelemetry::asrLabel(model, false);
    return label.isEmpty() ? QStringLiteral("backend-default") : label;
}

// "voice_capture_failed" with the properties both failure stages share.
AnalyticsKit::AnalyticsEvent failureEvent(const MenuBarAppState& session, const QString& errorType,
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

std::optional<QString> hostOf(const QUrl& url) {
    return url.host().isEmpty() ? std::nullopt : std::optional<QString>(url.host());
}

AnalyticsKit::AnalyticsEvent
completionEvent(const MenuBarAppState& session, const ProcessingMeta& meta, qint64 wordCount,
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
std::shared_ptr<TranscriptionRecord> newErrorRecord(const MenuBarAppState& session, const QString& reason,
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
    fillApplication(*record, session.currentContext());
    return record;
}

// The empty transcript, the diagnostics and the recording's name and type, encrypted. Throws when
// encryption or encoding fails.
void storeErrorRecordFields(TranscriptionRecord& record, const MenuBarAppState& session,
                            const TessimarCore::AudioFileInfo& file, const std::optional<QString>& fileType) {
    record.setEncryptedText(QString());
    const ProcessingMeta meta = errorRecordMeta(session);
    const auto kept = meta.hasAlphaDebugContent() ? std::optional(meta) : std::nullopt;
    record.setSessionDiagnostics(kept);
    if (AppConfig::isAlpha())
        record.setAlphaDebugSummary(kept);
    record.audioFilename = FieldEncryptor::encrypt(file.filename);
    record.audioFileType = FieldEncryptor::encrypt(MenuBarAppState::normalizedAudioFileType(fileType));
}

// "true" only when the last streaming session is known to have fallen back.
QString fallbackTag(const TessimarCore::LLMTranscriptionService& service) {
    return service.lastStreamingUsedFallback() == true ? QStringLiteral("true") : QStringLiteral("false");
}

void captureErrorRecordReport(const std::exception_ptr& error, const QString& errorType,
                              const QString& asrProvider, const QString& streamingUsedFallback) {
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

} // namespace

std::shared_ptr<CommonKit::Completion<bool>> MenuBarAppState::readFieldKeyAhead() {
    auto ready = std::make_shared<CommonKit::Completion<bool>>();
    // Without a store no record is made.
    if (!m_modelContext || FieldEncryptor::hasKeyInMemory()) {
        ready->resolve(true);
        return ready;
    }
    CommonKit::launch(this, [ready](CommonKit::CancellationToken) -> QCoro::Task<> {
        bool loaded = true;
        try {
            co_await FieldEncryptor::loadKeyInBackground(true);
        } catch (const std::exception&) {
            loaded = false;
        }
        ready->resolve(loaded);
    });
    return ready;
}

QVariantMap MenuBarAppState::transcriptionCompleteUserInfo(const QUuid& recordID) {
    return {{QStringLiteral("recordID"), CommonKit::uuidText(recordID)}};
}

void MenuBarAppState::postTranscriptionComplete(const QUuid& recordID) const {
    channel().post(AppConfig::transcriptionCompleteNotification(), std::nullopt,
                   transcriptionCompleteUserInfo(recordID));
}

std::optional<QString> MenuBarAppState::clientRefineKindForDiagnostics() const {
    if (m_dictation->refine.kind)
        return m_dictation->refine.kind;
    return m_dictation->editSelection.isEditing ? QStringLiteral("edit") : QStringLiteral("dictation");
}

std::optional<QString>
MenuBarAppState::clientRefineModeForDiagnostics(const std::optional<QString>& refineKind) const {
    if (refineKind == QLatin1String("edit"))
        return std::nullopt;
    return currentMode().rawValue();
}

void MenuBarAppState::addClientRefineDiagnostics(ProcessingMeta& meta) const {
    const auto kind = clientRefineKindForDiagnostics();
    meta.refineKind = kind;
    meta.refineMode = clientRefineModeForDiagnostics(kind);
    meta.refineTranslationLanguage = m_dictation->refine.translationLanguage;
    if (kind == QLatin1String("edit") || m_dictation->editSelection.activatedLate)
        meta.editModeActivatedLate = m_dictation->editSelection.activatedLate;
    if (!currentContext() || !currentContext()->inputContext)
        return;
    const InputContext& input = *currentContext()->inputContext;
    meta.inputSelectedRangeLength = input.selectedRangeLength;
    if (input.selectedText)
        meta.inputSelectedTextLength = TessimarCore::TextCharacters::count(*input.selectedText);
    if (input.selectedText || input.selectedRangeLength) {
        if (const auto effective = input.effectiveSelectedText())
            meta.inputEffectiveSelectedTextLength = TessimarCore::TextCharacters::count(*effective);
    }
}

bool MenuBarAppState::saveTranscriptionRecord(bool markAsDirectRetryTarget,
                                              LifetimeStatistics::FoldScheduling lifetimeFoldScheduling,
                                              std::optional<QDateTime> completedAt,
                                              std::optional<TessimarCore::CaptureUsageContext> usageContext) {
    if (m_dictation->transcript.original.isEmpty())
        return false;
    // This session's raw delivery goes to the late-refinement owner with a new record; it is dropped from
    // the session on every exit (a ticket nobody claims expires in the coordinator).
    const bool hasDelivery = m_dictation->earlyRawDelivery.has_value();
    const std::optional<Dictation::EarlyRawDelivery> delivery =
        hasDelivery && m_backgroundRefinementOwner ? m_dictation->earlyRawDelivery : std::nullopt;
    const auto cleanUp = qScopeGuard([this, hasDelivery] {
        if (hasDelivery)
            m_dictation->earlyRawDelivery = std::nullopt;
    });

    const auto kind = clientRefineKindForDiagnostics();
    const bool failed = errorMessage().has_value();
    auto record = std::make_shared<TranscriptionRecord>(
        QUuid::createUuid(), m_dictation->transcript.original,
        failed ? std::nullopt : std::optional(transcribedText()), currentMode().rawValue(),
        m_dictation->transcript.detectedLanguage, m_dictation->recording.duration,
        QStringLiteral("dictation"), std::nullopt);
    record->recordingMode =
        kind == QLatin1String("edit") ? QStringLiteral("edit") : QStringLiteral("dictation");
    record->targetTranslationLanguage =
        TranscriptionRecord::normalizedTargetTranslationLanguage(m_dictation->refine.translationLanguage);
    if (failed) {
        record->status = QStringLiteral("error");
        record->errorReason = lastRefineErrorReasonKey() ? lastRefineErrorReasonKey() : errorMessage();
    }
    record->metaAppVersion = metaAppVersion();
    fillApplication(*record, currentContext());
    const ProcessingMeta meta = dictationMeta(*this, completedAt.value_or(QDateTime::currentDateTimeUtc()));
    try {
        record->setEncryptedText(m_dictation->transcript.original);
        record->asrProvider = FieldEncryptor::encrypt(asrProviderLabel);
        const QString model = lastRefineModel().value_or(defaultRefineModel);
        record->refineModel = FieldEncryptor::encrypt(
            AppConfig::isAlpha() ? model : TessimarCore::RefineModelOption::analyticsId(model));
        record->setSessionDiagnostics(meta);
        if (AppConfig::isAlpha())
            record->setAlphaDebugSummary(meta);
        if (const auto& attachment = m_dictation->stopAudioAttachment()) {
            record->audioFilename = FieldEncryptor::encrypt(attachment->file.filename);
            record->audioFileType = FieldEncryptor::encrypt(normalizedAudioFileType(attachment->fileType));
            record->audioFileSize = attachment->file.fileSize;
        }
    } catch (const std::exception& error) {
        CommonKit::logError(QStringLiteral("Failed to encrypt transcription record fields; aborting save: ") +
                                describe(error),
                            category);
        return false;
    }

    AnalyticsKit::analyticsTrack(
        failed ? failureEvent(*this,
                              m_dictation->refine.errorType ? rawValue(*m_dictation->refine.errorType)
                                                            : QStringLiteral("unknown"),
                              QStringLiteral("refine"), m_dictation->refine.errorDetail)
               : completionEvent(*this, meta, record->wordCount, usageContext));

    const AudioAttachmentTask pendingAttachment = m_dictation->recording.stopAudioAttachmentTask;
    if (!modelContext()) {
        CommonKit::logWarning(QStringLiteral("ModelContext not available, skipping database write"),
                              category);
        return false;
    }
    ModelContext& context = *modelContext();

    // The direct-retry target takes the result in place when it still exists and accepts it.
    const std::optional<QUuid> targetID = m_dictation->retry.directRetryTargetRecordID;
    std::shared_ptr<TranscriptionRecord> resolved;
    bool updatedTarget = false;
    if (targetID) {
        std::shared_ptr<TranscriptionRecord> target;
        bool fetched = true;
        try {
            target = fetchTranscriptionRecord(*targetID, context);
        } catch (const std::exception& error) {
            fetched = false;
            CommonKit::logError(
                QStringLiteral("Failed to fetch direct retry target; inserting new history row: ") +
                    describe(error),
                category);
        }
        if (target) {
            const QDateTime now = QDateTime::currentDateTimeUtc();
            updatedTarget = record->status
                                ? target->applyDirectRetryFailureMutation(*record, now)
                                : target->applyDirectRetrySuccessMutation(*record, now).has_value();
        }
        if (updatedTarget) {
            resolved = target;
        } else if (fetched) {
            CommonKit::logWarning(
                QStringLiteral("Direct retry target unavailable; inserting new history row: targetId=") +
                    CommonKit::uuidText(*targetID),
                category);
        }
    }
    if (!resolved) {
        if (delivery)
            m_backgroundRefinementOwner->prepare(*record, *delivery);
        context.insert(record);
        resolved = record;
    }

    if (!resolved->status) {
        if (!resolved->duration)
            resolved->duration = m_dictation->recording.duration;
        const double raw = *resolved->duration;
        logDurationSanitization(raw,
                                raw > 0 && std::isfinite(raw) ? std::min(raw, maximumRecordingSeconds) : 0,
                                QStringLiteral("persistTranscriptionRecord"));
    }
    try {
        m_lifetimeStatistics->commitHistoryMutation(resolved, context, lifetimeFoldScheduling,
                                                    [&context] { context.save(); });
    } catch (const std::exception& error) {
        CommonKit::logError(QStringLiteral("Failed to save TranscriptionRecord: ") + describe(error),
                            category);
        return false;
    }

    if (delivery && m_backgroundRefinementOwner) {
        if (resolved == record)
            m_backgroundRefinementOwner->saved(*resolved, *delivery, context.container());
        else
            m_backgroundRefinementOwner->coordinator().discard(delivery->ticket);
    }

    const QString words = QString::number(resolved->wordCount);
    if (!targetID) {
        CommonKit::logInfo(QStringLiteral("Saved TranscriptionRecord: ") + words +
                               QStringLiteral(" words, ") + logSeconds(m_dictation->recording.duration) +
                               QStringLiteral("s"),
                           category);
    } else {
        m_dictation->retry.directRetryTargetRecordID = std::nullopt;
        CommonKit::logInfo(updatedTarget
                               ? QStringLiteral("Updated direct retry TranscriptionRecord: ") + words +
                                     QStringLiteral(" words, targetId=") + CommonKit::uuidText(*targetID)
                               : QStringLiteral("Saved TranscriptionRecord after direct retry fallback: ") +
                                     words + QStringLiteral(" words, ") +
                                     logSeconds(m_dictation->recording.duration) + QStringLiteral("s"),
                           category);
    }
    if (markAsDirectRetryTarget)
        m_dictation->retry.directRetryTargetRecordID = resolved->id;
    if (!resolved->status)
        refreshLastSuccessfulTranscription();
    // The main program hears of each saved record once: now, or once the recording still being written
    // has been attached to it.
    const AudioAttachmentTask backfill = m_dictation->stopAudioAttachment() ? nullptr : pendingAttachment;
    scheduleAudioAttachmentBackfill(resolved->id, backfill);
    writeAlphaHistoryDebugArtifact(*resolved);
    if (!backfill)
        historyChangePublisher()(resolved->id);
    CommonKit::logInfo(
        QStringLiteral("Transcription saved and Main App notified (") +
            QString::number(TessimarCore::TextCharacters::count(m_dictation->transcript.original)) +
            QStringLiteral(" chars)"),
        category);
    return true;
}

bool MenuBarAppState::saveAudioOnlyErrorRecord(const QString& errorReason, const QString& errorDetail,
                                               bool markAsDirectRetryTarget) {
    if (!modelContext()) {
        CommonKit::logWarning(QStringLiteral("ModelContext not available, skipping ") + errorDetail +
                                  QStringLiteral(" record save"),
                              category);
        return false;
    }
    std::optional<TessimarCore::AudioFileInfo> file;
    std::optional<QString> fileType;
    if (const auto& attachment = m_dictation->stopAudioAttachment()) {
        file = attachment->file;
        fileType = attachment->fileType;
    } else {
        file = transcriptionService().lastAudioFile();
        fileType = transcriptionService().lastAudioFileType();
    }
    if (!file) {
        CommonKit::logInfo(QStringLiteral("No audio file available, skipping ") + errorDetail +
                               QStringLiteral(" audio-only record save"),
                           category);
        return false;
    }

    const auto record = newErrorRecord(*this, errorReason, *file);
    AnalyticsKit::analyticsTrack(
        failureEvent(*this, QStringLiteral("unknown"), QStringLiteral("asr"), errorDetail));
    try {
        storeErrorRecordFields(*record, *this, *file, fileType);
    } catch (const std::exception& error) {
        CommonKit::logError(QStringLiteral("Failed to encrypt ") + errorDetail +
                                QStringLiteral(" record fields; aborting save: ") + describe(error),
                            category);
        return false;
    }

    ModelContext& context = *modelContext();
    context.insert(record);
    try {
        m_lifetimeStatistics->commitHistoryMutation(
            record, context, LifetimeStatistics::FoldScheduling::immediate, [&context] { context.save(); });
    } catch (const std::exception& error) {
        CommonKit::logError(QStringLiteral("Failed to save ") + errorDetail +
                                QStringLiteral(" audio-only record: ") + describe(error),
                            category);
        return false;
    }
    CommonKit::logInfo(
        QStringLiteral("Saved ") + errorDetail + QStringLiteral(" audio-only record for retry"), category);
    if (markAsDirectRetryTarget)
        m_dictation->retry.directRetryTargetRecordID = record->id;
    writeAlphaHistoryDebugArtifact(*record);
    postTranscriptionComplete(record->id);
    return true;
}

void MenuBarAppState::saveErrorRecord(const std::exception_ptr& error) {
    if (!modelContext()) {
        CommonKit::logWarning(QStringLiteral("ModelContext not available, skipping error record save"),
                              category);
        return;
    }
    const auto file = transcriptionService().lastAudioFile();
    if (!file) {
        CommonKit::logInfo(QStringLiteral("No audio file available, skipping error record save"), category);
        return;
    }
    const QString displayKey = TessimarCore::classifyError(error).displayKey;
    const auto record = newErrorRecord(
        *this, displayKey.isEmpty() ? OverlayPresenter::userFacingErrorMessage(error) : displayKey, *file);

    const QString errorType = rawValue(OrvoKeyboard::classifyError(error));
    AnalyticsKit::analyticsTrack(
        failureEvent(*this, errorType, QStringLiteral("asr"), TessimarCore::errorDetailString(error)));
    captureErrorRecordReport(error, errorType, analyticsASRProvider(transcriptionService()),
                             fallbackTag(transcriptionService()));
    try {
        storeErrorRecordFields(*record, *this, *file, transcriptionService().lastAudioFileType());
    } catch (const std::exception& failure) {
        CommonKit::logError(QStringLiteral("Failed to encrypt error record fields; aborting save: ") +
                                describe(failure),
                            category);
        return;
    }
    try {
        persistErrorRecord(record, *modelContext());
    } catch (const std::exception& failure) {
        CommonKit::logError(QStringLiteral("Failed to save error record: ") + describe(failure), category);
        return;
    }
    // A retry of this attempt from its recording writes its outcome into this record; the next
    // dictation's reset forgets it.
    m_dictation->retry.directRetryTargetRecordID = record->id;
}

void MenuBarAppState::persistErrorRecord(const std::shared_ptr<TranscriptionRecord>& record,
                                         ModelContext& context) {
    context.insert(record);
    m_lifetimeStatistics->commitHistoryMutation(
        record, context, LifetimeStatistics::FoldScheduling::immediate, [&context] { context.save(); });
    CommonKit::logInfo(QStringLiteral("Saved error TranscriptionRecord for retry"), category);
    writeAlphaHistoryDebugArtifact(*record);
    historyChangePublisher()(record->id);
}

void MenuBarAppState::scheduleAudioAttachmentBackfill(const QUuid& recordID,
                                                      AudioAttachmentTask pendingAttachment) {
    if (!pendingAttachment)
        return;
    CommonKit::launch(
        this,
        [session = QPointer<MenuBarAppState>(this), recordID,
         pendingAttachment](CommonKit::CancellationToken) -> QCoro::Task<> {
            std::optional<TessimarCore::TranscriptionAudioAttachment> attachment;
            try {
                attachment = co_await CommonKit::awaitCompletion(pendingAttachment);
            } catch (const std::exception&) {
                // No recording after all.
            }
            if (!session)
                co_return;
            if (attachment && session->modelContext()) {
                try {
                    if (HistoryAudioCleanupService::attachAudio(*attachment, recordID,
                                                                *session->modelContext()))
                        CommonKit::logInfo(QStringLiteral("Backfilled audio attachment for history record ") +
                                               CommonKit::uuidText(recordID),
                                           category);
                } catch (const std::exception& error) {
                    CommonKit::logError(
                        QStringLiteral("Failed to backfill audio attachment for history record ") +
                            CommonKit::uuidText(recordID) + QStringLiteral(": ") + describe(error),
                        category);
                }
            }
            session->historyChangePublisher()(recordID);
        });
}

std::optional<AlphaHistoryDebugArtifact>
MenuBarAppState::makeAlphaHistoryDebugArtifact(const TranscriptionRecord& record) const {
    if (!AppConfig::isAlpha())
        return std::nullopt;
    const auto context = currentContext() ? currentContext() : m_dictation->start.context;
    const auto& promptDebug = m_dictation->start.alphaPromptDebugSnapshot;
    if (!context && !promptDebug)
        return std::nullopt;
    return AlphaHistoryDebugArtifact{record.id, record.createdAt, context, promptDebug};
}

void MenuBarAppState::writeAlphaHistoryDebugArtifact(const TranscriptionRecord& record) const {
    if (!AppConfig::isAlpha())
        return;
    const auto artifact = makeAlphaHistoryDebugArtifact(record);
    if (!artifact)
        return;
    if (!HistoryDebugArtifactStore::write(*artifact))
        CommonKit::logWarning(QStringLiteral("Failed to persist Alpha history debug artifact for ") +
                                  CommonKit::uuidText(record.id),
                              category);
}

} // namespace OrvoKeyboardHelper
