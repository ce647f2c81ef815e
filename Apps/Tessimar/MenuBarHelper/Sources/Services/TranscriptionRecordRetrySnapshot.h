#pragma once

#include <Shared/Models/TranscriptionRecord.h>

namespace OrvoKeyboardHelper {

// What the statistics counted for a record that counted as a successful dictation, taken before it is
// retried: the retry's effect replaces that contribution.
class TranscriptionRecordRetrySnapshot {
public:
    explicit TranscriptionRecordRetrySnapshot(const OrvoKeyboard::TranscriptionRecord& record);

    std::optional<double> duration() const { return m_duration; }
    qint64 wordCount() const { return m_wordCount; }
    OrvoKeyboard::HistoryRecordingMode historyRecordingMode() const { return m_historyRecordingMode; }

private:
    std::optional<double> m_duration;
    qint64 m_wordCount;
    OrvoKeyboard::HistoryRecordingMode m_historyRecordingMode;
};

} // namespace OrvoKeyboardHelper
