#pragma once

#include <QPointer>

namespace TessimarCore {
class AppStateMachine;
class LLMTranscriptionService;
} // namespace TessimarCore

namespace OrvoKeyboardHelper {

class Dictation;
class DictationSession;
class LifetimeStatistics;
class OverlayPresenter;
class ProcessingAttempts;
struct SessionCollaborators;

// What every step of a dictation works with: the session that runs the steps, with what it was built
// with, its state machine, transcription service, overlay, statistics and processing attempt, and the
// dictation at hand. A step lives as long as its session; what it learns about a dictation it keeps in the
// dictation. Main thread.
class DictationStep {
public:
    DictationStep(const DictationStep&) = delete;
    DictationStep& operator=(const DictationStep&) = delete;

protected:
    explicit DictationStep(DictationSession& session);
    ~DictationStep() = default;

    Dictation& currentDictation() const;
    bool isCurrent(const QPointer<Dictation>& dictation) const;

    DictationSession& m_session;
    const SessionCollaborators& m_collaborators;
    TessimarCore::AppStateMachine* const m_stateMachine;
    TessimarCore::LLMTranscriptionService* const m_transcriptionService;
    OverlayPresenter* const m_overlayPresenter;
    LifetimeStatistics* const m_lifetimeStatistics;
    ProcessingAttempts* const m_processingAttempts;
};

} // namespace OrvoKeyboardHelper
