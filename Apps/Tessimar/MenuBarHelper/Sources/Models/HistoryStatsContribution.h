#pragma once

#include <Shared/Models/HistoryRecordingMode.h>

#include <optional>

namespace OrvoKeyboard {
struct TranscriptionRecord;
}

namespace OrvoKeyboardHelper {

// What one history record adds to the usage statistics while it counts as a successful dictation.
struct HistoryStatsContribution {
    std::optional<double> duration;
    qint64 wordCount = 0;
    OrvoKeyboard::HistoryRecordingMode recordingMode = OrvoKeyboard::HistoryRecordingMode::dictation;

    static HistoryStatsContribution of(const OrvoKeyboard::TranscriptionRecord& record);

    // An absent duration equals only another absent one, never 0.
    friend bool operator==(const HistoryStatsContribution&, const HistoryStatsContribution&) = default;
};

} // namespace OrvoKeyboardHelper
