#include <Services/TranscriptionRecordRetrySnapshot.h>

namespace OrvoKeyboardHelper {

TranscriptionRecordRetrySnapshot::TranscriptionRecordRetrySnapshot(
    const OrvoKeyboard::TranscriptionRecord& record)
    : m_fields(record)
    , m_historyRecordingMode(record.historyRecordingMode()) {}

void TranscriptionRecordRetrySnapshot::restore(OrvoKeyboard::TranscriptionRecord& record) const {
    // What RefineRetrySteps writes.
    record.text = m_fields.text;
    record.refinedText = m_fields.refinedText;
    record.mode = m_fields.mode;
    record.language = m_fields.language;
    record.wordCount = m_fields.wordCount;
    record.recordingMode = m_fields.recordingMode;
    record.targetTranslationLanguage = m_fields.targetTranslationLanguage;
    record.status = m_fields.status;
    record.errorReason = m_fields.errorReason;
    record.updatedAt = m_fields.updatedAt;
    record.refineModel = m_fields.refineModel;
    record.alphaDebugSummary = m_fields.alphaDebugSummary;
    record.sessionDiagnostics = m_fields.sessionDiagnostics;
}

} // namespace OrvoKeyboardHelper
