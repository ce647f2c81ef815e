#include "HTTPFallbackRace.h"

#include "ASRLog.h"

#include <CommonKit/AsyncChannel.h>
#include <CommonKit/LogKit.h>
#include <CommonKit/TaskLauncher.h>
#include <TessimarCore/Services/Streaming/StreamingASRRaceTaskSet.h>

#include <algorithm>
#include <cmath>

namespace TessimarCore {

using CommonKit::CancellationToken;
using std::chrono::milliseconds;
using std::chrono::nanoseconds;

namespace {

nanoseconds notNegative(nanoseconds value) {
    return std::max(value, nanoseconds(0));
}

} // namespace

HTTPFallbackRace::HTTPFallbackRace(QObject* context, Streaming streaming, Hooks hooks, Timing timing)
    : m_context(context)
    , m_streaming(std::move(streaming))
    , m_hooks(std::move(hooks))
    , m_timing(std::move(timing))
    , m_producers(std::make_shared<StreamingASRRaceTaskSet>(3))
    , m_signals(std::make_shared<CommonKit::AsyncChannel<Signal>>()) {
    m_signals->onTermination(
        [producers = m_producers](CommonKit::ChannelTermination) { producers->cancelAll(); });
}

HTTPFallbackRace::~HTTPFallbackRace() {
    m_producers->cancelAll();
}

QCoro::Task<HTTPFallbackRace::Verdict> HTTPFallbackRace::run(HTTPRequest http, CancellationToken cancel) {
    const nanoseconds noSpeechDecisionDelay =
        notNegative(m_timing.anchor + m_timing.noSpeechDecisionOffset - m_timing.monotonicNow());
    const nanoseconds streamingWatchTimeout =
        notNegative(m_timing.anchor + m_timing.streamingWatchOffset - m_timing.monotonicNow());
    Decision decision(noSpeechDecisionDelay == nanoseconds(0));

    const auto sender = m_signals->sender();
    // Whichever producer ends last finishes the stream, unless the race was over first.
    const auto endStep = [producers = m_producers, sender] {
        if (producers->markTaskEnded())
            sender.finish();
    };
    m_producers->append(CommonKit::launch(
        m_context, [http = std::move(http), sender, endStep](CancellationToken own) -> QCoro::Task<> {
            const HTTPResult result = co_await http(own);
            if (!own.isCancelled())
                sender.send(Signal::http(result));
            endStep();
        }));
    m_producers->append(CommonKit::launch(
        m_context,
        [context = m_context, streaming = m_streaming, timing = m_timing, sender, endStep,
         streamingWatchTimeout](CancellationToken own) -> QCoro::Task<> {
            const Signal signal =
                co_await watchStreaming(context, streaming, timing, streamingWatchTimeout, own);
            if (!own.isCancelled() && context) {
                sender.send(signal);
                if (std::holds_alternative<Signal::StreamingUnavailable>(signal.value())) {
                    const bool superseded = co_await watchForSupersession(context, streaming, timing, own);
                    if (superseded && !own.isCancelled())
                        sender.send(Signal::sessionInvalidated());
                }
            }
            endStep();
        }));
    m_producers->append(CommonKit::launch(
        m_context,
        [sender, endStep, noSpeechDecisionDelay,
         sleep = m_timing.sleep](CancellationToken own) -> QCoro::Task<> {
            if (noSpeechDecisionDelay > nanoseconds(0)) {
                try {
                    co_await sleep(milliseconds(std::llround(double(noSpeechDecisionDelay.count()) / 1e6)),
                                   own);
                } catch (const CommonKit::CancelledError&) {
                }
            }
            if (!own.isCancelled())
                sender.send(Signal::noSpeechDecisionDeadline());
            endStep();
        }));

    while (true) {
        std::optional<Signal> signal;
        try {
            signal = co_await m_signals->next(cancel);
        } catch (const CommonKit::CancelledError&) {
            break;
        }
        if (!signal)
            break;
        m_hooks.ensureCurrent();
        m_hooks.ensureNotRejected();
        bool givesUp = false;
        const Verdict verdict = decision.onSignal(*signal, m_streaming.hasFinals(), givesUp);
        if (givesUp)
            m_hooks.giveUpStreaming();
        if (!std::holds_alternative<Decision::Wait>(verdict))
            co_return verdict;
        if (const auto* answer = std::get_if<Signal::Http>(&signal->value())) {
            if (std::holds_alternative<HTTPResult::Success>(answer->result.value()))
                CommonKit::logInfo(
                    QStringLiteral("HTTP ASR race result pending while WebSocket final candidate finishes"),
                    asrLogCategory());
            else if (std::holds_alternative<HTTPResult::NoSpeech>(answer->result.value()))
                CommonKit::logInfo(
                    QStringLiteral("HTTP ASR no-speech result pending while WebSocket remains alive"),
                    asrLogCategory());
        }
    }

    // A race given up because the stop was cancelled decides nothing.
    cancel.throwIfCancelled();
    m_hooks.ensureCurrent();
    bool givesUp = false;
    const Verdict verdict = decision.onDrained(m_streaming.hasFinals(), givesUp);
    if (givesUp)
        m_hooks.giveUpStreaming();
    co_return verdict;
}

QCoro::Task<HTTPFallbackRace::Signal> HTTPFallbackRace::watchStreaming(QPointer<QObject> context,
                                                                       Streaming streaming, Timing timing,
                                                                       nanoseconds timeout,
                                                                       CancellationToken cancel) {
    const nanoseconds noFinalDeadline = timing.monotonicNow() + timeout;
    while (true) {
        if (!context)
            co_return Signal::streamingUnavailable();
        const bool finals = streaming.hasFinals();
        const Signal mapped = finals ? Signal::streamingReady() : Signal::streamingUnavailable();
        if (!streaming.isCurrent() || cancel.isCancelled() || streaming.hasEnded())
            co_return mapped;
        const nanoseconds now = timing.monotonicNow();
        if (finals && now >= timing.streamingCompletionDeadline)
            co_return Signal::streamingReady();
        if (!finals && now >= noFinalDeadline)
            co_return Signal::streamingUnavailable();
        try {
            co_await timing.sleep(timing.pollStep, cancel);
        } catch (const CommonKit::CancelledError&) {
        }
    }
}

QCoro::Task<bool> HTTPFallbackRace::watchForSupersession(QPointer<QObject> context, Streaming streaming,
                                                         Timing timing, CancellationToken cancel) {
    while (true) {
        if (!context)
            co_return true;
        if (!streaming.isCurrent() || cancel.isCancelled())
            co_return !streaming.isCurrent();
        try {
            co_await timing.sleep(timing.pollStep, cancel);
        } catch (const CommonKit::CancelledError&) {
        }
    }
}

} // namespace TessimarCore
