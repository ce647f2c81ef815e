#include <Services/TranscriptionRecordRetrySnapshot.h>

namespace OrvoKeyboardHelper {

TranscriptionRecordRetrySnapshot::TranscriptionRecordRetrySnapshot(
    const OrvoKeyboard::TranscriptionRecord& record)
    : m_duration(record.duration)
    , m_wordCount(record.wordCount)
    , m_historyRecordingMode(record.historyRecordingMode()) {}

} // namespace OrvoKeyboardHelper
