#pragma once

#include "HTTPRaceTranscriptionOutput.h"

#include <CommonKit/AsyncChannel.h>
#include <CommonKit/CancellationToken.h>
#include <TessimarCore/Services/Streaming/StreamingASRHTTPRaceResult.h>
#include <TessimarCore/Services/Streaming/StreamingASRRaceDecision.h>
#include <TessimarCore/Services/Streaming/StreamingASRRaceSignal.h>

#include <QCoroTask>
#include <QPointer>

#include <chrono>
#include <functional>
#include <memory>

class QObject;

namespace TessimarCore {

class StreamingASRRaceTaskSet;

// The race a stop runs when the streaming final is late: the HTTP recognition of the whole recording
// against the stream. Three producers signal one channel: the HTTP request; a watch of the streaming side,
// ready once it has a final and ended or passed the completion deadline, unavailable once it ended without
// one or none came in time, and after that watching for the attempt to be superseded; and the no-speech
// decision deadline. The decision table turns each signal into a verdict: the race returns the first one
// that is not to wait, or the table's verdict once every producer ended. The losers run on while the
// caller acts on the verdict; destroying the race cancels the producers still running, which hold nothing
// of it.
//
// Main thread only; one run per race. The producers run on the context's turns, and none starts once the
// context is gone.
class HTTPFallbackRace {
public:
    using Decision = StreamingASRRaceDecision<HTTPRaceTranscriptionOutput>;
    using Verdict = Decision::Decision;
    using Signal = StreamingASRRaceSignal<HTTPRaceTranscriptionOutput>;
    using HTTPResult = StreamingASRHTTPRaceResult<HTTPRaceTranscriptionOutput>;
    using HTTPRequest = std::function<QCoro::Task<HTTPResult>(CommonKit::CancellationToken)>;
    using Sleep = std::function<QCoro::Task<>(std::chrono::milliseconds, CommonKit::CancellationToken)>;

    // What the race reads of the streaming side, afresh at each look.
    struct Streaming {
        // The stop's attempt is still the current one.
        std::function<bool()> isCurrent;
        std::function<bool()> hasFinals;
        // The server finished the session, it failed fatally or its events stopped.
        std::function<bool()> hasEnded;
    };
    // What the race asks of its caller between signals.
    struct Hooks {
        // Throws once the stop's attempt was superseded: on every signal, and once the producers ended.
        std::function<void()> ensureCurrent;
        // Throws once the server rejected the session: on every signal, before it is decided.
        std::function<void()> ensureNotRejected;
        // The verdict gives the streaming side up; called before the verdict is returned.
        std::function<void()> giveUpStreaming;
    };
    struct Timing {
        std::function<std::chrono::nanoseconds()> monotonicNow;
        Sleep sleep;
        std::chrono::milliseconds pollStep{0};
        // The deadlines' anchor on the monotonic clock, and the offsets from it after which an HTTP
        // no-speech answer may win and a streaming side with no final counts as unavailable.
        std::chrono::nanoseconds anchor{0};
        std::chrono::milliseconds noSpeechDecisionOffset{0};
        std::chrono::milliseconds streamingWatchOffset{0};
        // From then on a streaming side with a final counts as ready.
        std::chrono::nanoseconds streamingCompletionDeadline{0};
    };

    HTTPFallbackRace(QObject* context, Streaming streaming, Hooks hooks, Timing timing);
    ~HTTPFallbackRace();
    HTTPFallbackRace(const HTTPFallbackRace&) = delete;
    HTTPFallbackRace& operator=(const HTTPFallbackRace&) = delete;

    // Races `http` against the stream. Throws CommonKit::CancelledError when `cancel` fired before a
    // verdict, and what the hooks throw.
    QCoro::Task<Verdict> run(HTTPRequest http, CommonKit::CancellationToken cancel);

private:
    static QCoro::Task<Signal> watchStreaming(QPointer<QObject> context, Streaming streaming, Timing timing,
                                              std::chrono::nanoseconds timeout,
                                              CommonKit::CancellationToken cancel);
    static QCoro::Task<bool> watchForSupersession(QPointer<QObject> context, Streaming streaming,
                                                  Timing timing, CommonKit::CancellationToken cancel);

    const QPointer<QObject> m_context;
    const Streaming m_streaming;
    const Hooks m_hooks;
    const Timing m_timing;
    const std::shared_ptr<StreamingASRRaceTaskSet> m_producers;
    const std::shared_ptr<CommonKit::AsyncChannel<Signal>> m_signals;
};

} // namespace TessimarCore
