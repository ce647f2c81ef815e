#include "StreamingStopWait.h"

#include "ASRLog.h"
#include "StreamingAttempt.h"

#include <CommonKit/AsyncChannel.h>
#include <CommonKit/TaskLauncher.h>
#include <TessimarCore/Protocols/TranscriptionError.h>
#include <TessimarCore/Services/Audio/RecordingStopDiagnostics.h>
#include <TessimarCore/Services/Transcription/TranscriptionAttemptHost.h>
#include <TessimarCore/Services/Transcription/TranscriptionDiagnostics.h>

#include <QCoreApplication>
#include <QElapsedTimer>

namespace TessimarCore {

using CommonKit::CancellationToken;
using namespace std::chrono;

namespace {

// Reports a phase of the stop to the stop-diagnostics hook installed when it began, if any.
class DiagnosticsPhase {
public:
    explicit DiagnosticsPhase(RecordingStopDiagnostics::Phase phase)
        : m_phase(phase)
        , m_hook(RecordingStopDiagnostics::onEvent()) {
        if (!m_hook)
            return;
        m_timer.start();
        (*m_hook)({m_phase, RecordingStopDiagnostics::Boundary::begin, std::nullopt});
    }
    ~DiagnosticsPhase() {
        if (m_hook)
            (*m_hook)(
                {m_phase, RecordingStopDiagnostics::Boundary::end, double(m_timer.nsecsElapsed()) / 1e6});
    }
    DiagnosticsPhase(const DiagnosticsPhase&) = delete;
    DiagnosticsPhase& operator=(const DiagnosticsPhase&) = delete;

private:
    RecordingStopDiagnostics::Phase m_phase;
    std::shared_ptr<const RecordingStopDiagnostics::Handler> m_hook;
    QElapsedTimer m_timer;
};

// The stream the coordinator is handed for a detached refinement. It keeps the client alive until the
// hand-off ended (the service no longer holds it), and letting go of it lets go of the client's stream.
TranscriptionStreamingClient::OutcomeStream
relayKeepingClient(TranscriptionStreamingClient::OutcomeStream outcomes,
                   std::shared_ptr<TranscriptionStreamingClient> client) {
    auto relay = std::make_shared<CommonKit::AsyncChannel<BackgroundRefinementOutcome>>();
    const auto sender = relay->sender();
    const CommonKit::TaskHandle forwarding = CommonKit::launch(
        QCoreApplication::instance(), [outcomes, client, sender](CancellationToken token) -> QCoro::Task<> {
            while (true) {
                std::optional<BackgroundRefinementOutcome> outcome;
                try {
                    outcome = co_await outcomes->next(token);
                } catch (const CommonKit::CancelledError&) {
                    break;
                }
                if (!outcome)
                    break;
                sender.send(*outcome);
            }
            sender.finish();
        });
    relay->onTermination(
        [forwarding, weakOutcomes = std::weak_ptr(outcomes)](CommonKit::ChannelTermination how) {
            if (how != CommonKit::ChannelTermination::cancelled)
                return;
            forwarding.cancel();
            if (const auto abandoned = weakOutcomes.lock())
                abandoned->cancel();
        });
    return relay;
}

} // namespace

StreamingStopWait::StreamingStopWait(TranscriptionAttemptHost& host,
                                     std::shared_ptr<StreamingAttempt> streaming, qint64 sessionToken,
                                     CancellationToken cancel)
    : m_host(host)
    , m_alive(&host.lifetime())
    , m_streaming(std::move(streaming))
    , m_sessionToken(sessionToken)
    , m_cancel(std::move(cancel)) {}

QCoro::Task<StreamingStopWait::Outcome> StreamingStopWait::run(double timeout, Anchor stopRequested) {
    const DiagnosticsPhase phase(RecordingStopDiagnostics::Phase::streamingWait);
    m_cancel.throwIfCancelled();
    const nanoseconds deadline =
        m_host.stopTiming().monotonicNow() + duration_cast<nanoseconds>(duration<double>(timeout));
    Outcome result;
    // Adopts the commit time once it is seen; false when the attempt went meanwhile.
    const auto readCommit = [&] {
        if (result.commitSentAt || !m_streaming->client())
            return true;
        const auto commitTime = m_streaming->client()->commitTime();
        const auto commitInstant = m_streaming->client()->commitInstant();
        m_cancel.throwIfCancelled();
        if (m_sessionToken != m_host.sessionToken())
            return false;
        result.commitSentAt = commitTime;
        result.commitInstant = commitInstant;
        if (commitTime)
            m_host.diagnostics().setLastStreamingCommitSent(std::optional(true));
        return true;
    };

    while (m_host.stopTiming().monotonicNow() < deadline && m_sessionToken == m_host.sessionToken() &&
           !m_streaming->encounteredFatalError() && !m_streaming->eventPipelineClosed()) {
        m_cancel.throwIfCancelled();
        if (auto delivery = prepareEarlyRawDelivery()) {
            result.earlyDelivery = std::move(delivery);
            co_return result;
        }
        if (shouldFinish())
            co_return result;
        if (reconcileTerminalSnapshot()) {
            m_cancel.throwIfCancelled();
            co_return result;
        }
        m_cancel.throwIfCancelled();
        if (!readCommit())
            co_return Outcome{};
        if (m_streaming->finalSegments().isEmpty()) {
            const bool committed = result.commitSentAt.has_value();
            const nanoseconds anchor =
                committed && result.commitInstant ? *result.commitInstant : stopRequested.instant;
            if (m_host.stopTiming().monotonicNow() >= anchor + m_host.stopTiming().finalResultDeadline) {
                result.expiredDeadline = StreamingASRFinalWait::DeadlineObservation{
                    committed ? *result.commitSentAt : stopRequested.date, result.commitSentAt,
                    committed ? StreamingASRFinalWait::TimeoutTrigger::postCommit
                              : StreamingASRFinalWait::TimeoutTrigger::preCommit};
                co_return result;
            }
        }
        co_await m_streaming->sleepUntilEvent(m_host.stopTiming().sleep, m_host.stopTiming().pollStep,
                                              m_cancel);
        if (!m_alive)
            throw TranscriptionError::sessionInvalidated();
    }
    if (reconcileTerminalSnapshot()) {
        m_cancel.throwIfCancelled();
        co_return result;
    }
    m_cancel.throwIfCancelled();
    readCommit();
    co_return result;
}

bool StreamingStopWait::shouldFinish() const {
    if (m_host.activeStopToken() != m_sessionToken || !m_host.stopWaitsForASRFinal())
        return m_streaming->sessionFinished();
    return m_streaming->sessionFinished() ||
           m_streaming->lastFinalSettled(m_host.stopTiming().monotonicNow(), m_host.stopTiming().finalSettle);
}

bool StreamingStopWait::reconcileTerminalSnapshot() {
    if (m_cancel.isCancelled())
        return false;
    const auto attempt = m_host.currentRecordingAttemptID();
    const auto client = m_streaming->client();
    const auto ownsClient = [&] {
        return m_host.holdsStreaming(m_streaming) && m_streaming->owner() == attempt;
    };
    if (!attempt || !client || !ownsClient())
        return false;
    const StreamingASRCompletionSnapshot snapshot = client->completionSnapshot();
    const bool terminal = snapshot.terminalError || snapshot.refineResult || snapshot.receivedFinished;
    if (m_cancel.isCancelled() || !terminal || m_sessionToken != m_host.sessionToken() ||
        m_host.currentRecordingAttemptID() != attempt || !ownsClient() || m_streaming->client() != client)
        return false;
    const DiagnosticsPhase phase(RecordingStopDiagnostics::Phase::reconciliation);
    m_streaming->cancelEventTask();
    if (snapshot.terminalError) {
        m_streaming->setFinalSegments({});
        m_host.diagnostics().setLastStreamingRefineResult(std::nullopt);
        m_streaming->setPendingWholeTranscription(std::nullopt);
        m_host.diagnostics().setLastStreamingError(snapshot.terminalError);
        m_streaming->setEncounteredFatalError(true);
        return true;
    }
    const QStringList old = m_streaming->finalSegments();
    const QStringList& fresh = snapshot.finalSegments;
    const qsizetype firstNew =
        fresh.size() >= old.size() && fresh.mid(0, old.size()) == old ? old.size() : fresh.size();
    m_streaming->setFinalSegments(fresh);
    m_host.setPartialText(fresh.join(QString()));
    for (qsizetype index = firstNew; index < fresh.size(); ++index)
        m_host.reportSegmentFinalized(fresh.at(index));
    if (snapshot.refineResult)
        m_host.diagnostics().takeStreamingRefinement(*snapshot.refineResult);
    m_streaming->setSessionFinished(true);
    return true;
}

std::optional<StopTranscriptionResult::EarlyRawDelivery> StreamingStopWait::prepareEarlyRawDelivery() {
    const auto& pending = m_streaming->pendingWholeTranscription();
    if (m_host.stopWaitsForASRFinal() || m_sessionToken != m_host.sessionToken() ||
        !m_host.currentRecordingAttemptID() || !m_host.activeBackgroundRefinementContext() || !pending ||
        pending->executionMode != StreamingTranscriptionResult::ExecutionMode::earlyRaw ||
        !m_streaming->client() || m_streaming->owner() != *m_host.currentRecordingAttemptID())
        return std::nullopt;
    const RecordingAttemptID attempt = *m_host.currentRecordingAttemptID();
    const BackgroundRefinementContext context = *m_host.activeBackgroundRefinementContext();
    const StreamingTranscriptionResult whole = *pending;
    const auto client = m_streaming->client();
    if (!context.coordinator)
        return std::nullopt;
    const auto ticket = context.coordinator->reserve(context.accountID, attempt.rawValue, whole.resultID);
    if (!ticket)
        return std::nullopt;
    m_streaming->setPendingWholeTranscription(std::nullopt);
    const StreamingASRMetrics metrics = client->metrics();
    if (m_cancel.isCancelled()) {
        context.coordinator->discard(*ticket);
        throw CommonKit::CancelledError();
    }
    if (!m_host.isCurrentAttempt(attempt, m_sessionToken) || m_streaming->client() != client) {
        context.coordinator->discard(*ticket);
        throw TranscriptionError::sessionInvalidated();
    }
    if (!m_host.activeBackgroundRefinementContext() || m_host.stopWaitsForASRFinal()) {
        context.coordinator->discard(*ticket);
        return std::nullopt;
    }
    const auto detached = client->detachBackgroundRefinement(whole.sessionID);
    if (!detached) {
        context.coordinator->discard(*ticket);
        return std::nullopt;
    }
    const auto outcomes = relayKeepingClient(detached, client);
    const bool attached = !m_cancel.isCancelled() && m_host.isCurrentAttempt(attempt, m_sessionToken) &&
                          m_host.activeBackgroundRefinementContext() && m_streaming->client() == client &&
                          context.coordinator->attach(outcomes, *ticket);
    if (!attached) {
        // Letting go of the stream ends the detached refinement.
        outcomes->cancel();
        context.coordinator->discard(*ticket);
        if (m_cancel.isCancelled())
            throw CommonKit::CancelledError();
        throw TranscriptionError::sessionInvalidated();
    }
    // The client now belongs to the coordinator's refinement, so the clean-up must not cancel it.
    m_streaming->takeClient();
    m_host.cleanupStreaming(m_streaming);
    m_host.diagnostics().setLastStreamingMetrics(std::optional(metrics));
    m_host.diagnostics().setLastStreamingRefineResult(std::nullopt);
    m_streaming->setRaceWinner(StreamingASRRaceWinner::streaming);
    return StopTranscriptionResult::EarlyRawDelivery{
        whole, *ticket, context.punctuationMode, context.preferredLanguages, context.credentialGeneration};
}

} // namespace TessimarCore
