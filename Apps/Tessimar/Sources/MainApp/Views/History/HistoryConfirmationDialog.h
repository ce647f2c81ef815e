#pragma once

#include <Shared/Services/HistoryAudioCleanupService.h>

#include <QString>

namespace OrvoKeyboard {

// Which of the history page's five confirmations is open, and what it says: its title, its message (the
// clear-recordings one with the number of recordings and, when they take any room, their size) and its
// confirming button, destructive for all but the retry.
struct HistoryConfirmationDialog {
    enum class Kind { none, clearAll, clearRecordings, deleteRecord, deleteRecording, retryFromRecording };

    Kind kind = Kind::none;
    // What the clear-recordings confirmation reports.
    HistoryAudioCleanupService::AudioStats clearRecordingStats;

    // "", "clearAll", "clearRecordings", "deleteRecord", "deleteRecording" or "retryFromRecording".
    QString name() const;
    QString title() const;
    QString message() const;
    QString confirmTitle() const;
    bool confirmIsDestructive() const { return kind != Kind::retryFromRecording; }
};

} // namespace OrvoKeyboard
