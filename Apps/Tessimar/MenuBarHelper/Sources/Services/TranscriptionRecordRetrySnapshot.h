#pragma once

#include <Shared/Models/TranscriptionRecord.h>

namespace OrvoKeyboardHelper {

// A record that counted as a successful dictation, taken before it is retried, and put back when the
// retry fails in the fields the retry writes (its texts, language, modes, state, time, word count, model
// and diagnostics). Every other field is left as the record holds it: other writers save the edit verdict
// or the recording's backfill while a retry runs. Encrypted fields stay encrypted.
class TranscriptionRecordRetrySnapshot {
public:
    explicit TranscriptionRecordRetrySnapshot(const OrvoKeyboard::TranscriptionRecord& record);

    void restore(OrvoKeyboard::TranscriptionRecord& record) const;

    std::optional<double> duration() const { return m_fields.duration; }
    qint64 wordCount() const { return m_fields.wordCount; }
    OrvoKeyboard::HistoryRecordingMode historyRecordingMode() const { return m_historyRecordingMode; }

private:
    // The record's copy holds every field; restore() writes back only the retry's.
    OrvoKeyboard::TranscriptionRecord m_fields;
    OrvoKeyboard::HistoryRecordingMode m_historyRecordingMode;
};

} // namespace OrvoKeyboardHelper
