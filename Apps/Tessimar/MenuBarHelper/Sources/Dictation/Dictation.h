#pragma once

#include <Shared/Analytics/AnalyticsErrorType.h>
#include <TessimarCore/Models/CaptureUsageContext.h>

#include <QDateTime>
#include <QString>

#include <optional>

namespace OrvoKeyboardHelper {

// What one dictation's steps learn about it and leave for the steps after them: the words the recogniser
// heard, how the refinement went, and the history save that waits for the insertion. The session holds the
// current dictation's and replaces it at every reset, so nothing of a dictation outlives it. Main thread.
struct Dictation {
    // The refinement's report, written into the history record and its diagnostics.
    struct RefineReport {
        std::optional<OrvoKeyboard::AnalyticsErrorType> errorType;
        std::optional<QString> errorDetail;
        std::optional<QString> promptVersion;
        std::optional<QString> requestId;
        // "dictation" or "edit"; the output mode's name and the translation target of a dictation.
        std::optional<QString> kind;
        std::optional<QString> mode;
        std::optional<QString> translationLanguage;
    };
    // A history save waiting for the insertion of the text; `token` is the session token it was noted in.
    struct HistoryPendingInsertion {
        qint64 token = 0;
        QDateTime completedAt;
        std::optional<TessimarCore::CaptureUsageContext> usageContext;
    };

    // The recogniser's text as it was heard (the instruction of a voice edit), and the language and
    // emotion it detected.
    QString rawTranscript;
    std::optional<QString> detectedLanguage;
    std::optional<QString> detectedEmotion;
    RefineReport refine;
    std::optional<HistoryPendingInsertion> historyPendingInsertion;
    // The record of a processing cancelled during this dictation was saved; one record per dictation.
    bool savedProcessingCancellationRecord = false;
};

} // namespace OrvoKeyboardHelper
