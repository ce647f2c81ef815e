#pragma once

#include <Shared/Models/TranscriptionRecord.h>

namespace OrvoKeyboardHelper {

// The stored fields of a record that counted as a successful dictation, taken before it is retried and
// put back when the retry fails. Encrypted fields stay encrypted. The record's identity, creation time,
// inserted text and pending late-refinement marker are not part of it.
class TranscriptionRecordRetrySnapshot {
public:
    explicit TranscriptionRecordRetrySnapshot(const OrvoKeyboard::TranscriptionRecord& record);

    void restore(OrvoKeyboard::TranscriptionRecord& record) const;

    std::optional<double> duration() const { return m_fields.duration; }
    qint64 wordCount() const { return m_fields.wordCount; }
    OrvoKeyboard::HistoryRecordingMode historyRecordingMode() const { return m_historyRecordingMode; }

private:
    // The record's copy holds every field; restore() writes back only the snapshotted ones.
    OrvoKeyboard::TranscriptionRecord m_fields;
    OrvoKeyboard::HistoryRecordingMode m_historyRecordingMode;
};

} // namespace OrvoKeyboardHelper
