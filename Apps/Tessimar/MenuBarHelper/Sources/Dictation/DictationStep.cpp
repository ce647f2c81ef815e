#include "DictationStep.h"

#include <Dictation/Dictation.h>
#include <Dictation/DictationSession.h>

namespace OrvoKeyboardHelper {

DictationStep::DictationStep(DictationSession& session)
    : m_session(session)
    , m_collaborators(session.collaborators())
    , m_stateMachine(&session.stateMachine())
    , m_transcriptionService(&session.transcriptionService())
    , m_overlayPresenter(&session.overlayPresenter())
    , m_lifetimeStatistics(&session.lifetimeStatistics())
    , m_processingAttempts(&session.processingAttempts()) {}

Dictation& DictationStep::currentDictation() const {
    return m_session.dictation();
}

bool DictationStep::isCurrent(const QPointer<Dictation>& dictation) const {
    return m_session.isCurrent(dictation);
}

} // namespace OrvoKeyboardHelper
