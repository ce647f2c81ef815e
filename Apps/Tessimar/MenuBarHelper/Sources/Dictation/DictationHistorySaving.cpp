#include "DictationHistorySaving.h"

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
#include <Shared/Dictionary/DictionaryTermsCache.h>
#include <Shared/InterProcess/InterProcessChannel.h>
#include <Shared/Models/HistoryRetryMutations.h>
#include <Shared/Models/TranscriptionRecord.h>
#include <Shared/Persistence/ModelContext.h>
#include <Shared/Security/FieldEncryptor.h>
#include <Shared/Services/HistoryAudioCleanupService.h>
#include <Shared/Services/HistoryDebugArtifactStore.h>
#include <TessimarCore/Models/LanguageVariantPreferences.h>
#include <TessimarCore/Models/LocaleParts.h>
#include <TessimarCore/Models/PreferredLanguagesResolver.h>
#include <TessimarCore/Models/RefineModelOption.h>
#include <TessimarCore/Models/StreamingASROption.h>
#include <TessimarCore/Models/TextCharacters.h>
#include <TessimarCore/Services/History/RecordingHistoryManager.h>
#include <TessimarCore/Services/Transcription/LLMTranscriptionService.h>

#include <QPointer>

#include <Dictation/Dictation.h>
#include <Dictation/DictationContexts.h>
#include <Dictation/DictationRefinement.h>
#include <Dictation/DictationReport.h>
#include <Dictation/DictationRetry.h>
#include <Dictation/DictationSession.h>
#include <Dictation/DictationStop.h>
#include <Dictation/UnkeptDictationNotice.h>
#include <MainProgramLink/TranscriptionCompleteNotice.h>
#include <Models/StreamingMetricsMeta.h>
#include <Overlay/OverlayPresenter.h>
#include <Services/BackgroundRefinementHistoryOwner.h>
#include <Services/CorrectionBatchSubmitter.h>
#include <Services/FieldCapabilityCache.h>
#include <Services/InsertionStrategyClassifier.h>
#include <Services/TranscriptionRecordLookup.h>
#include <cmath>

using namespace OrvoKeyboard;

namespace OrvoKeyboardHelper {

using OrvoKeyboard::AppConfig;
using OrvoKeyboard::DictationContext;
using OrvoKeyboard::TranscriptionRecord;
using TessimarCore::TranslationLanguage;

namespace {

const CommonKit::LogCategory dictationHistorySavingLog{QStringLiteral("MenuBarState")};
const QString asrProviderLabel = QStringLiteral("asr-a");
const QString defaultRefineModel = QStringLiteral("llm-auto");
constexpr double maximumRecordingSeconds = 599;

QString savingErrorText(const std::exception& error) {
    return QString::fromUtf8(error.what());
}

// The shortest decimal that reads back to the same value, whole numbers with ".0": "3.5", "12.0".
QString logSeconds(double seconds) {
    QString text = QString::number(seconds, 'g', QLocale::FloatingPointShortest);
    if (std::isfinite(seconds) && !text.contains(QLatin1Char('.')) && !text.contains(QLatin1Char('e')))
        text += QStringLiteral(".0");
    return text;
}

// Deletes `file` from the recordings folder; the service forgets it as its last recording.
void removeRecording(const TessimarCore::AudioFileInfo& file,
                     TessimarCore::LLMTranscriptionService* service) {
    TessimarCore::RecordingHistoryManager::shared().deleteAudioFile(file.filename);
    if (service && service->lastAudioFile() && service->lastAudioFile()->filename == file.filename)
        service->clearSessionAudioState();
    CommonKit::logInfo(QStringLiteral("Removed a recording that no record names"), dictationHistorySavingLog);
}

} // namespace

DictationHistorySaving::DictationHistorySaving(DictationSession& session)
    : DictationStep(session)
    , m_backgroundRefinementOwner(session.collaborators().backgroundRefinementOwner) {}

std::shared_ptr<CommonKit::Completion<bool>> DictationHistorySaving::readFieldKeyAhead() {
    auto ready = std::make_shared<CommonKit::Completion<bool>>();
    // Without a store no record is made.
    if (!m_session.modelContext() || FieldEncryptor::hasKeyInMemory()) {
        ready->resolve(true);
        return ready;
    }
    CommonKit::launch(&m_session.sessionObject(), [ready](CommonKit::CancellationToken) -> QCoro::Task<> {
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

void DictationHistorySaving::postTranscriptionComplete(const QUuid& recordID) const {
    TranscriptionCompleteNotice::post(m_session.channel(), recordID);
}

std::optional<QString> DictationHistorySaving::clientRefineKindForDiagnostics() const {
    if (currentDictation().refine.kind)
        return currentDictation().refine.kind;
    return currentDictation().editSelection.isEditing ? QStringLiteral("edit") : QStringLiteral("dictation");
}

std::optional<QString>
DictationHistorySaving::clientRefineModeForDiagnostics(const std::optional<QString>& refineKind) const {
    if (refineKind == QLatin1String("edit"))
        return std::nullopt;
    return m_session.currentMode().rawValue();
}

void DictationHistorySaving::addClientRefineDiagnostics(ProcessingMeta& meta) const {
    const auto kind = clientRefineKindForDiagnostics();
    meta.refineKind = kind;
    meta.refineMode = clientRefineModeForDiagnostics(kind);
    meta.refineTranslationLanguage = currentDictation().refine.translationLanguage;
    if (kind == QLatin1String("edit") || currentDictation().editSelection.activatedLate)
        meta.editModeActivatedLate = currentDictation().editSelection.activatedLate;
    if (!m_session.contexts().currentContext() || !m_session.contexts().currentContext()->inputContext)
        return;
    const InputContext& input = *m_session.contexts().currentContext()->inputContext;
    meta.inputSelectedRangeLength = input.selectedRangeLength;
    if (input.selectedText)
        meta.inputSelectedTextLength = TessimarCore::TextCharacters::count(*input.selectedText);
    if (input.selectedText || input.selectedRangeLength) {
        if (const auto effective = input.effectiveSelectedText())
            meta.inputEffectiveSelectedTextLength = TessimarCore::TextCharacters::count(*effective);
    }
}

bool DictationHistorySaving::saveTranscriptionRecord(
    bool markAsDirectRetryTarget, LifetimeStatistics::FoldScheduling lifetimeFoldScheduling,
    std::optional<QDateTime> completedAt, std::optional<TessimarCore::CaptureUsageContext> usageContext) {
    if (currentDictation().transcript.original.isEmpty())
        return false;
    // This session's raw delivery goes to the late-refinement owner with the saved record; on every other
    // exit its ticket is given back at once, so that saves that fail (a locked keyring) never hold the
    // coordinator's few places until they expire. It leaves the session either way.
    const bool hasDelivery = currentDictation().earlyRawDelivery.has_value();
    const std::optional<Dictation::EarlyRawDelivery> delivery =
        hasDelivery && m_backgroundRefinementOwner ? currentDictation().earlyRawDelivery : std::nullopt;
    bool deliveryHandedOver = false;
    const auto cleanUp = qScopeGuard([this, hasDelivery, &delivery, &deliveryHandedOver] {
        if (delivery && !deliveryHandedOver && m_backgroundRefinementOwner)
            m_backgroundRefinementOwner->coordinator().discard(delivery->ticket);
        if (hasDelivery)
            currentDictation().earlyRawDelivery = std::nullopt;
    });
    // A raw text delivered for another account or credential makes no record of this one.
    if (delivery && !m_backgroundRefinementOwner->isCurrent(*delivery))
        return false;

    const auto kind = clientRefineKindForDiagnostics();
    const bool failed = m_session.errorMessage().has_value();
    auto record = std::make_shared<TranscriptionRecord>(
        QUuid::createUuid(), currentDictation().transcript.original,
        failed ? std::nullopt : std::optional(m_session.transcribedText()),
        m_session.currentMode().rawValue(), currentDictation().transcript.detectedLanguage,
        currentDictation().recording.duration, QStringLiteral("dictation"), std::nullopt);
    record->recordingMode =
        kind == QLatin1String("edit") ? QStringLiteral("edit") : QStringLiteral("dictation");
    // Only a successful record waits for a late refinement.
    if (delivery && !failed)
        m_backgroundRefinementOwner->prepare(*record, *delivery);
    record->targetTranslationLanguage = TranscriptionRecord::normalizedTargetTranslationLanguage(
        currentDictation().refine.translationLanguage);
    if (failed) {
        record->status = QStringLiteral("error");
        record->errorReason = m_session.refinement().lastRefineErrorReasonKey()
                                  ? m_session.refinement().lastRefineErrorReasonKey()
                                  : m_session.errorMessage();
    }
    record->metaAppVersion = DictationReport::metaAppVersion();
    DictationReport::fillApplication(*record, m_session.contexts().currentContext());
    const ProcessingMeta meta =
        DictationReport::dictationMeta(m_session, completedAt.value_or(QDateTime::currentDateTimeUtc()));
    const Dictation::AudioAttachmentTask pendingAttachment =
        currentDictation().recording.stopAudioAttachmentTask;
    // Once its text is in (or offered), nothing saves the dictation again: a recording that was to be a
    // new record's is named by none. A retry target keeps naming its own.
    const auto removeRecordingOfUnkeptDictation = [&] {
        if (lifetimeFoldScheduling == LifetimeStatistics::FoldScheduling::afterTextInsertion &&
            !currentDictation().retry.directRetryTargetRecordID)
            removeRecordingNamedByNoRecord(currentDictation().stopAudioAttachment(), pendingAttachment);
    };
    try {
        record->setEncryptedText(currentDictation().transcript.original);
        record->asrProvider = FieldEncryptor::encrypt(asrProviderLabel);
        const QString model = m_session.refinement().lastRefineModel().value_or(defaultRefineModel);
        record->refineModel = FieldEncryptor::encrypt(
            AppConfig::isAlpha() ? model : TessimarCore::RefineModelOption::analyticsId(model));
        record->setSessionDiagnostics(meta);
        if (AppConfig::isAlpha())
            record->setAlphaDebugSummary(meta);
        if (const auto& attachment = currentDictation().stopAudioAttachment()) {
            record->audioFilename = FieldEncryptor::encrypt(attachment->file.filename);
            record->audioFileType = FieldEncryptor::encrypt(normalizedAudioFileType(attachment->fileType));
            record->audioFileSize = attachment->file.fileSize;
        }
    } catch (const std::exception& error) {
        CommonKit::logError(QStringLiteral("Failed to encrypt transcription record fields; aborting save: ") +
                                savingErrorText(error),
                            dictationHistorySavingLog);
        removeRecordingOfUnkeptDictation();
        return false;
    }

    AnalyticsKit::analyticsTrack(
        failed ? DictationReport::failureEvent(
                     m_session,
                     currentDictation().refine.errorType ? rawValue(*currentDictation().refine.errorType)
                                                         : QStringLiteral("unknown"),
                     QStringLiteral("refine"), currentDictation().refine.errorDetail)
               : DictationReport::completionEvent(m_session, meta, record->wordCount, usageContext));

    if (!m_session.modelContext()) {
        CommonKit::logWarning(QStringLiteral("ModelContext not available, skipping database write"),
                              dictationHistorySavingLog);
        return false;
    }
    ModelContext& context = *m_session.modelContext();

    // The direct-retry target takes the result in place when it still exists and accepts it.
    const std::optional<QUuid> targetID = currentDictation().retry.directRetryTargetRecordID;
    std::shared_ptr<TranscriptionRecord> resolved;
    bool updatedTarget = false;
    if (targetID) {
        std::shared_ptr<TranscriptionRecord> target;
        bool fetched = true;
        try {
            target = TranscriptionRecordLookup::find(*targetID, context);
        } catch (const std::exception& error) {
            fetched = false;
            CommonKit::logError(
                QStringLiteral("Failed to fetch direct retry target; inserting new history row: ") +
                    savingErrorText(error),
                dictationHistorySavingLog);
        }
        if (target) {
            const QDateTime now = QDateTime::currentDateTimeUtc();
            updatedTarget = record->status
                                ? applyDirectRetryFailureMutation(*target, *record, now)
                                : applyDirectRetrySuccessMutation(*target, *record, now).has_value();
        }
        if (updatedTarget) {
            resolved = target;
        } else if (fetched) {
            CommonKit::logWarning(
                QStringLiteral("Direct retry target unavailable; inserting new history row: targetId=") +
                    CommonKit::uuidText(*targetID),
                dictationHistorySavingLog);
        }
    }
    if (!resolved) {
        context.insert(record);
        resolved = record;
    }

    if (!resolved->status) {
        if (!resolved->duration)
            resolved->duration = currentDictation().recording.duration;
        const double raw = *resolved->duration;
        logDurationSanitization(raw,
                                raw > 0 && std::isfinite(raw) ? std::min(raw, maximumRecordingSeconds) : 0,
                                QStringLiteral("persistTranscriptionRecord"));
    }
    try {
        m_lifetimeStatistics->commitHistoryMutation(resolved, context, lifetimeFoldScheduling,
                                                    [&context] { context.save(); });
    } catch (const std::exception& error) {
        CommonKit::logError(QStringLiteral("Failed to save TranscriptionRecord: ") + savingErrorText(error),
                            dictationHistorySavingLog);
        UnkeptDictationNotice::tell(*m_overlayPresenter, m_session.retry(), std::current_exception());
        removeRecordingOfUnkeptDictation();
        return false;
    }

    const QString words = QString::number(resolved->wordCount);
    if (!targetID) {
        CommonKit::logInfo(QStringLiteral("Saved TranscriptionRecord: ") + words +
                               QStringLiteral(" words, ") +
                               logSeconds(currentDictation().recording.duration) + QStringLiteral("s"),
                           dictationHistorySavingLog);
    } else {
        currentDictation().retry.directRetryTargetRecordID = std::nullopt;
        CommonKit::logInfo(updatedTarget
                               ? QStringLiteral("Updated direct retry TranscriptionRecord: ") + words +
                                     QStringLiteral(" words, targetId=") + CommonKit::uuidText(*targetID)
                               : QStringLiteral("Saved TranscriptionRecord after direct retry fallback: ") +
                                     words + QStringLiteral(" words, ") +
                                     logSeconds(currentDictation().recording.duration) + QStringLiteral("s"),
                           dictationHistorySavingLog);
    }
    if (markAsDirectRetryTarget)
        currentDictation().retry.directRetryTargetRecordID = resolved->id;
    if (!resolved->status) {
        refreshLastSuccessfulTranscription();
        if (delivery) {
            m_backgroundRefinementOwner->saved(*resolved, *delivery, context.container());
            deliveryHandedOver = true;
        }
    }
    // The main program hears of each saved record once: now, or once the recording still being written
    // has been attached to it.
    const Dictation::AudioAttachmentTask backfill =
        currentDictation().stopAudioAttachment() ? nullptr : pendingAttachment;
    scheduleAudioAttachmentBackfill(resolved->id, backfill);
    writeAlphaHistoryDebugArtifact(*resolved);
    if (!backfill)
        m_collaborators.historyChangePublisher(resolved->id);
    CommonKit::logInfo(
        QStringLiteral("Transcription saved and Main App notified (") +
            QString::number(TessimarCore::TextCharacters::count(currentDictation().transcript.original)) +
            QStringLiteral(" chars)"),
        dictationHistorySavingLog);
    return true;
}

bool DictationHistorySaving::saveAudioOnlyErrorRecord(const QString& errorReason, const QString& errorDetail,
                                                      bool markAsDirectRetryTarget) {
    if (!m_session.modelContext()) {
        CommonKit::logWarning(QStringLiteral("ModelContext not available, skipping ") + errorDetail +
                                  QStringLiteral(" record save"),
                              dictationHistorySavingLog);
        return false;
    }
    std::optional<TessimarCore::AudioFileInfo> file;
    std::optional<QString> fileType;
    if (const auto& attachment = currentDictation().stopAudioAttachment()) {
        file = attachment->file;
        fileType = attachment->fileType;
    } else {
        file = m_session.transcriptionService().lastAudioFile();
        fileType = m_session.transcriptionService().lastAudioFileType();
    }
    if (!file) {
        CommonKit::logInfo(QStringLiteral("No audio file available, skipping ") + errorDetail +
                               QStringLiteral(" audio-only record save"),
                           dictationHistorySavingLog);
        return false;
    }

    const auto record = DictationReport::newErrorRecord(m_session, errorReason, *file);
    AnalyticsKit::analyticsTrack(DictationReport::failureEvent(m_session, QStringLiteral("unknown"),
                                                               QStringLiteral("asr"), errorDetail));
    try {
        DictationReport::storeErrorRecordFields(*record, m_session, *file, fileType);
    } catch (const std::exception& error) {
        CommonKit::logError(QStringLiteral("Failed to encrypt ") + errorDetail +
                                QStringLiteral(" record fields; aborting save: ") + savingErrorText(error),
                            dictationHistorySavingLog);
        return false;
    }

    ModelContext& context = *m_session.modelContext();
    context.insert(record);
    try {
        m_lifetimeStatistics->commitHistoryMutation(
            record, context, LifetimeStatistics::FoldScheduling::immediate, [&context] { context.save(); });
    } catch (const std::exception& error) {
        CommonKit::logError(QStringLiteral("Failed to save ") + errorDetail +
                                QStringLiteral(" audio-only record: ") + savingErrorText(error),
                            dictationHistorySavingLog);
        return false;
    }
    CommonKit::logInfo(QStringLiteral("Saved ") + errorDetail +
                           QStringLiteral(" audio-only record for retry"),
                       dictationHistorySavingLog);
    if (markAsDirectRetryTarget)
        currentDictation().retry.directRetryTargetRecordID = record->id;
    writeAlphaHistoryDebugArtifact(*record);
    postTranscriptionComplete(record->id);
    return true;
}

void DictationHistorySaving::saveErrorRecord(const std::exception_ptr& error) {
    if (!m_session.modelContext()) {
        CommonKit::logWarning(QStringLiteral("ModelContext not available, skipping error record save"),
                              dictationHistorySavingLog);
        return;
    }
    const auto file = m_session.transcriptionService().lastAudioFile();
    if (!file) {
        CommonKit::logInfo(QStringLiteral("No audio file available, skipping error record save"),
                           dictationHistorySavingLog);
        return;
    }
    const QString displayKey = TessimarCore::classifyError(error).displayKey;
    const auto record = DictationReport::newErrorRecord(
        m_session, displayKey.isEmpty() ? OverlayPresenter::userFacingErrorMessage(error) : displayKey,
        *file);

    const QString errorType = rawValue(OrvoKeyboard::classifyError(error));
    AnalyticsKit::analyticsTrack(DictationReport::failureEvent(m_session, errorType, QStringLiteral("asr"),
                                                               TessimarCore::errorDetailString(error)));
    DictationReport::captureErrorRecordReport(error, errorType, *m_transcriptionService);
    try {
        DictationReport::storeErrorRecordFields(*record, m_session, *file,
                                                m_session.transcriptionService().lastAudioFileType());
    } catch (const std::exception& failure) {
        CommonKit::logError(QStringLiteral("Failed to encrypt error record fields; aborting save: ") +
                                savingErrorText(failure),
                            dictationHistorySavingLog);
        return;
    }
    try {
        persistErrorRecord(record, *m_session.modelContext());
    } catch (const std::exception& failure) {
        CommonKit::logError(QStringLiteral("Failed to save error record: ") + savingErrorText(failure),
                            dictationHistorySavingLog);
        return;
    }
    // A retry of this attempt from its recording writes its outcome into this record; the next
    // dictation's reset forgets it.
    currentDictation().retry.directRetryTargetRecordID = record->id;
}

void DictationHistorySaving::persistErrorRecord(const std::shared_ptr<TranscriptionRecord>& record,
                                                ModelContext& context) {
    context.insert(record);
    m_lifetimeStatistics->commitHistoryMutation(
        record, context, LifetimeStatistics::FoldScheduling::immediate, [&context] { context.save(); });
    CommonKit::logInfo(QStringLiteral("Saved error TranscriptionRecord for retry"),
                       dictationHistorySavingLog);
    writeAlphaHistoryDebugArtifact(*record);
    m_collaborators.historyChangePublisher(record->id);
}

void DictationHistorySaving::removeRecordingNamedByNoRecord(
    std::optional<TessimarCore::TranscriptionAudioAttachment> known, Dictation::AudioAttachmentTask pending) {
    if (known) {
        removeRecording(known->file, m_transcriptionService);
        return;
    }
    if (!pending)
        return;
    CommonKit::launch(&m_session.sessionObject(),
                      [session = DictationSession::Pointer(m_session),
                       pending](CommonKit::CancellationToken) -> QCoro::Task<> {
                          std::optional<TessimarCore::TranscriptionAudioAttachment> attachment;
                          try {
                              attachment = co_await CommonKit::awaitCompletion(pending);
                          } catch (const std::exception&) {
                              // No recording after all.
                          }
                          if (attachment)
                              removeRecording(attachment->file,
                                              session ? &session->transcriptionService() : nullptr);
                      });
}

void DictationHistorySaving::scheduleAudioAttachmentBackfill(
    const QUuid& recordID, Dictation::AudioAttachmentTask pendingAttachment) {
    if (!pendingAttachment)
        return;
    CommonKit::launch(
        &m_session.sessionObject(),
        [session = DictationSession::Pointer(m_session), recordID,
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
                                           dictationHistorySavingLog);
                } catch (const std::exception& error) {
                    CommonKit::logError(
                        QStringLiteral("Failed to backfill audio attachment for history record ") +
                            CommonKit::uuidText(recordID) + QStringLiteral(": ") + savingErrorText(error),
                        dictationHistorySavingLog);
                }
            }
            session->collaborators().historyChangePublisher(recordID);
        });
}

std::optional<AlphaHistoryDebugArtifact>
DictationHistorySaving::makeAlphaHistoryDebugArtifact(const TranscriptionRecord& record) const {
    if (!AppConfig::isAlpha())
        return std::nullopt;
    const auto context = m_session.contexts().currentContext() ? m_session.contexts().currentContext()
                                                               : currentDictation().start.context;
    const auto& promptDebug = currentDictation().start.alphaPromptDebugSnapshot;
    if (!context && !promptDebug)
        return std::nullopt;
    return AlphaHistoryDebugArtifact{record.id, record.createdAt, context, promptDebug};
}

void DictationHistorySaving::writeAlphaHistoryDebugArtifact(const TranscriptionRecord& record) const {
    if (!AppConfig::isAlpha())
        return;
    const auto artifact = makeAlphaHistoryDebugArtifact(record);
    if (!artifact)
        return;
    if (!HistoryDebugArtifactStore::write(*artifact))
        CommonKit::logWarning(QStringLiteral("Failed to persist Alpha history debug artifact for ") +
                                  CommonKit::uuidText(record.id),
                              dictationHistorySavingLog);
}

void DictationHistorySaving::refreshLastSuccessfulTranscription() {
    if (!m_session.modelContext())
        return;
    std::shared_ptr<TranscriptionRecord> newest;
    try {
        OrvoKeyboard::ModelContext saved(m_session.modelContext()->container());
        OrvoKeyboard::FetchDescriptor<TranscriptionRecord> descriptor;
        descriptor.predicate = OrvoKeyboard::Predicate::isNull(QStringLiteral("status"));
        descriptor.sortBy = {OrvoKeyboard::SortDescriptor{QStringLiteral("createdAt"), false}};
        descriptor.fetchLimit = 1;
        const auto records = saved.fetch(descriptor);
        if (!records.empty())
            newest = records.front();
    } catch (const std::exception& error) {
        CommonKit::logError(QStringLiteral("Failed to refresh last successful transcription: ") +
                                CommonKit::describeError(error),
                            dictationHistorySavingLog);
        return;
    }
    if (!newest) {
        m_session.setLastSuccessfulTranscription(std::nullopt);
        return;
    }
    m_session.setLastSuccessfulTranscription(
        LastSuccessfulTranscription{newest->id, newest->displayText(), newest->createdAt});
}

QString DictationHistorySaving::normalizedAudioFileType(const std::optional<QString>& type) {
    return OrvoKeyboard::HistoryAudioCleanupService::normalizedAudioFileType(type);
}

void DictationHistorySaving::logDurationSanitization(double raw, double sanitized, const QString& source) {
    if (std::abs(raw - sanitized) <= 0.001)
        return;
    CommonKit::logWarning(QStringLiteral("Sanitized abnormal duration (%1) from %2s to %3s")
                              .arg(source, QString::number(raw, 'f', 3), QString::number(sanitized, 'f', 3)),
                          dictationHistorySavingLog);
}

} // namespace OrvoKeyboardHelper
