#include "Dictation.h"

namespace OrvoKeyboardHelper {

Dictation::Dictation(QObject* parent)
    : QObject(parent) {}

Dictation::~Dictation() {
    if (contextEnrichmentTask)
        contextEnrichmentTask->cancel();
}

std::unique_ptr<Dictation> Dictation::continuedAfterCancelledProcessing() const {
    auto next = std::make_unique<Dictation>();
    next->start = start;
    next->editSelection = editSelection;
    next->transcript = transcript;
    next->recording = recording;
    next->refine = refine;
    next->retry = retry;
    next->m_hasSuccessfulTranscription = m_hasSuccessfulTranscription;
    next->m_stopAudioAttachment = m_stopAudioAttachment;
    next->m_processingCancelRetryPending = m_processingCancelRetryPending;
    return next;
}

void Dictation::setHasSuccessfulTranscription(bool value) {
    if (m_hasSuccessfulTranscription == value)
        return;
    m_hasSuccessfulTranscription = value;
    Q_EMIT retryMaterialChanged();
}

// Results and recordings have no equality worth asking: every write notifies.
void Dictation::setPendingRefineResult(std::optional<QString> value) {
    m_pendingRefineResult = std::move(value);
    Q_EMIT retryMaterialChanged();
}

void Dictation::setStopAudioAttachment(std::optional<TessimarCore::TranscriptionAudioAttachment> value) {
    m_stopAudioAttachment = std::move(value);
    Q_EMIT retryMaterialChanged();
}

void Dictation::setProcessingCancelRetryPending(bool value) {
    if (m_processingCancelRetryPending == value)
        return;
    m_processingCancelRetryPending = value;
    Q_EMIT retryMaterialChanged();
}

} // namespace OrvoKeyboardHelper
