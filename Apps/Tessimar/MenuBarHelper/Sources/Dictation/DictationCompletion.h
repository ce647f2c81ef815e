#pragma once

#include <QCoroTask>
#include <QString>

#include <Dictation/DictationStep.h>

namespace OrvoKeyboardHelper {

// A dictation's way from its transcript to its final text: the refinement, the caches a time-out leaves for
// an instant retry, the dangerous-command pause, the punctuation preference, the final text handed to the
// state machine and the history save that waits for its insertion. The text is a parameter from the stop to
// the machine. Main thread.
class DictationCompletion final : public DictationStep {
public:
    explicit DictationCompletion(DictationSession& session);

    // Carries `transcript` to its final text unless there is nothing to refine or an error is shown.
    QCoro::Task<> continueWithRefining(QString transcript);
    // Applies the punctuation preference to `text`, notes the history save for after the insertion and
    // hands the final text to the state machine; false outside finishing and retrying.
    bool completeRefinementIfCurrent(const QString& text);
    // The text to insert: the early raw delivery's own preferences first, a translation as refined, a voice
    // edit unless its instruction is about punctuation, a direct dictation in the stored mode.
    QString applyingPunctuationPreference(const QString& text) const;
    // Saves the dictation's record once, unless a newer dictation replaced it.
    void saveHistoryAfterInsertionIfPending();
    // The machine is done processing; without an insertion the record is saved now.
    void processingDidComplete(bool willInsertOutput);
};

} // namespace OrvoKeyboardHelper
