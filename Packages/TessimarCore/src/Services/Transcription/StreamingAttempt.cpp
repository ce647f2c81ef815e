#include "StreamingAttempt.h"

namespace TessimarCore {

StreamingAttempt::StreamingAttempt(RecordingAttemptID owner, Observer observer)
    : m_owner(std::move(owner))
    , m_fields(std::move(observer)) {}

void StreamingAttempt::setStreaming(bool streaming) {
    m_fields.store(m_isStreaming, streaming, Field::isStreamingSession);
}

void StreamingAttempt::setClient(std::shared_ptr<TranscriptionStreamingClient> client) {
    const bool owned = client != nullptr;
    const bool ownerChanges = owned != (m_client != nullptr);
    m_fields.storeAlways(m_client, std::move(client), Field::client);
    if (ownerChanges)
        m_fields.report(Field::clientOwner, [] {});
}

std::shared_ptr<TranscriptionStreamingClient> StreamingAttempt::takeClient() {
    std::shared_ptr<TranscriptionStreamingClient> client = m_client;
    setClient(nullptr);
    return client;
}

void StreamingAttempt::setEventTask(CommonKit::TaskHandle task) {
    const bool ownerChanges = !m_eventTask;
    m_fields.store(m_eventTask, std::optional(std::move(task)), Field::eventTask);
    if (ownerChanges)
        m_fields.report(Field::eventTaskOwner, [] {});
}

void StreamingAttempt::cancelEventTask() {
    if (!m_eventTask)
        return;
    m_eventTask->cancel();
    m_fields.store(m_eventTask, std::optional<CommonKit::TaskHandle>(), Field::eventTask);
    m_fields.report(Field::eventTaskOwner, [] {});
}

void StreamingAttempt::setFinalSegments(QStringList segments) {
    m_fields.store(m_finalSegments, std::move(segments), Field::finalSegments);
}

void StreamingAttempt::appendFinal(const QString& text, QDateTime at, std::chrono::nanoseconds instant) {
    m_fields.report(Field::finalSegments, [&] { m_finalSegments.append(text); });
    m_lastFinalEventInstant = instant;
    m_fields.store(m_lastFinalEventAt, std::optional(std::move(at)), Field::lastFinalEventAt);
}

bool StreamingAttempt::lastFinalSettled(std::chrono::nanoseconds now,
                                        std::chrono::milliseconds settle) const {
    return !m_finalSegments.isEmpty() && m_lastFinalEventInstant && now - *m_lastFinalEventInstant >= settle;
}

void StreamingAttempt::setSessionFinished(bool finished) {
    m_fields.store(m_sessionFinished, finished, Field::sessionFinished);
}

void StreamingAttempt::setEncounteredFatalError(bool failed) {
    m_fields.store(m_encounteredFatalError, failed, Field::encounteredFatalError);
}

void StreamingAttempt::setEventPipelineClosed(bool closed) {
    m_fields.store(m_eventPipelineClosed, closed, Field::eventPipelineClosed);
}

void StreamingAttempt::setPendingWholeTranscription(std::optional<StreamingTranscriptionResult> result) {
    m_fields.storeAlways(m_pendingWholeTranscription, std::move(result), Field::pendingWholeTranscription);
}

void StreamingAttempt::clearReceived() {
    setFinalSegments({});
    setSessionFinished(false);
    m_fields.store(m_lastFinalEventAt, std::optional<QDateTime>(), Field::lastFinalEventAt);
    m_lastFinalEventInstant.reset();
    setEventPipelineClosed(false);
}

void StreamingAttempt::setRaceWinner(std::optional<StreamingASRRaceWinner> winner) {
    m_fields.store(m_raceWinner, winner, Field::raceWinner);
}

QCoro::Task<> StreamingAttempt::sleepUntilEvent(Sleep sleep, std::chrono::milliseconds step,
                                                CommonKit::CancellationToken cancel) {
    const auto wake = std::make_shared<CommonKit::CancellationSource>();
    const CommonKit::CancellationRegistration forwarded = cancel.onCancel([wake] { wake->cancel(); });
    m_eventWake = wake;
    std::exception_ptr cancelled;
    try {
        co_await sleep(step, wake->token());
    } catch (const CommonKit::CancelledError&) {
        // Woken by an event: the next look takes it up. The caller's own cancellation goes on as before.
        if (cancel.isCancelled())
            cancelled = std::current_exception();
    }
    if (m_eventWake == wake)
        m_eventWake.reset();
    if (cancelled)
        std::rethrow_exception(cancelled);
}

void StreamingAttempt::wakeForEvent() {
    if (m_eventWake)
        m_eventWake->cancel();
}

} // namespace TessimarCore
