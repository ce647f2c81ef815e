#include <Shared/Models/TranscriptionRecord.h>

#include <Models/HistoryStatsContribution.h>

namespace OrvoKeyboardHelper {

HistoryStatsContribution HistoryStatsContribution::of(const OrvoKeyboard::TranscriptionRecord& record) {
    return {record.duration, record.wordCount, record.historyRecordingMode()};
}

} // namespace OrvoKeyboardHelper
