#pragma once

#include <TessimarCore/Services/Streaming/StreamingASRHTTPRaceResult.h>

#include <variant>

namespace TessimarCore {

// What a racing task of the stop reports to the deciding loop.
template <typename Output>
class StreamingASRRaceSignal {
public:
    // The HTTP fallback finished with this result.
    struct Http {
        StreamingASRHTTPRaceResult<Output> result;
    };
    // The streaming side holds a usable final transcript.
    struct StreamingReady {};
    // The streaming side ended, failed or ran past its deadline without one.
    struct StreamingUnavailable {};
    // The no-speech decision timer ran out.
    struct NoSpeechDecisionDeadline {};
    // The attempt was superseded while the race ran.
    struct SessionInvalidated {};
    using Value = std::variant<Http, StreamingReady, StreamingUnavailable, NoSpeechDecisionDeadline,
                               SessionInvalidated>;

    static StreamingASRRaceSignal http(StreamingASRHTTPRaceResult<Output> result) {
        return {Http{std::move(result)}};
    }
    static StreamingASRRaceSignal streamingReady() { return {StreamingReady{}}; }
    static StreamingASRRaceSignal streamingUnavailable() { return {StreamingUnavailable{}}; }
    static StreamingASRRaceSignal noSpeechDecisionDeadline() { return {NoSpeechDecisionDeadline{}}; }
    static StreamingASRRaceSignal sessionInvalidated() { return {SessionInvalidated{}}; }

    const Value& value() const { return m_value; }

private:
    StreamingASRRaceSignal(Value value)
        : m_value(std::move(value)) {}

    Value m_value;
};

} // namespace TessimarCore
