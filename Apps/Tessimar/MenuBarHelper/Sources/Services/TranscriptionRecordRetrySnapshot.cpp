#include <Services/TranscriptionRecordRetrySnapshot.h>

namespace OrvoKeyboardHelper {

TranscriptionRecordRetrySnapshot::TranscriptionRecordRetrySnapshot(
    const OrvoKeyboard::TranscriptionRecord& record)
    : m_fields(record)
    , m_historyRecordingMode(record.historyRecordingMode()) {}

void TranscriptionRecordRetrySnapshot::restore(OrvoKeyboard::TranscriptionRecord& record) const {
    record.text = m_fields.text;
    record.refinedText = m_fields.refinedText;
    record.mode = m_fields.mode;
    record.language = m_fields.language;
    record.duration = m_fields.duration;
    record.wordCount = m_fields.wordCount;
    record.recordingMode = m_fields.recordingMode;
    record.targetTranslationLanguage = m_fields.targetTranslationLanguage;
    record.status = m_fields.status;
    record.errorReason = m_fields.errorReason;
    record.updatedAt = m_fields.updatedAt;
    record.editedText = m_fields.editedText;
    record.editedTextStatus = m_fields.editedTextStatus;
    record.editedHasRevertedAI = m_fields.editedHasRevertedAI;
    record.correctionQueuedAt = m_fields.correctionQueuedAt;
    record.extractionFilterReason = m_fields.extractionFilterReason;
    record.appName = m_fields.appName;
    record.appBundleId = m_fields.appBundleId;
    record.appType = m_fields.appType;
    record.audioFilename = m_fields.audioFilename;
    record.audioFileSize = m_fields.audioFileSize;
    record.audioFileType = m_fields.audioFileType;
    record.asrProvider = m_fields.asrProvider;
    record.refineModel = m_fields.refineModel;
    record.metaAppVersion = m_fields.metaAppVersion;
    record.metaUserId = m_fields.metaUserId;
    record.alphaDebugSummary = m_fields.alphaDebugSummary;
    record.sessionDiagnostics = m_fields.sessionDiagnostics;
    record.context = m_fields.context;
    record.processingMeta = m_fields.processingMeta;
}

} // namespace OrvoKeyboardHelper
