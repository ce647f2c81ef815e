#pragma once

#include <TessimarCore/Services/Streaming/StreamingASRRaceSignal.h>

#include <QString>

#include <optional>
#include <utility>
#include <variant>

namespace TessimarCore {

// What the stop's race concludes from each signal, given what it saw before: a streaming side that is
// ready always wins; an HTTP success wins at once only while no final segment exists; an HTTP no-speech
// result only once the no-speech decision point passed or streaming is unavailable, and only while no
// final segment exists; an HTTP failure fails the attempt only once streaming is unavailable.
template <typename Output>
class StreamingASRRaceDecision {
public:
    using Signal = StreamingASRRaceSignal<Output>;
    using HTTPResult = StreamingASRHTTPRaceResult<Output>;

    struct Wait {};
    struct StreamingWins {};
    // Without an output the HTTP side wins with the empty text and nothing else.
    struct HTTPWins {
        std::optional<Output> output;
        QString outcome;
    };
    struct Fail {
        QString message;
    };
    struct Invalidated {};
    using Decision = std::variant<Wait, StreamingWins, HTTPWins, Fail, Invalidated>;

    // Whether the deadline was already past when the race started.
    explicit StreamingASRRaceDecision(bool noSpeechDeadlineReached)
        : m_noSpeechDeadlineReached(noSpeechDeadlineReached) {}

    // `givesUpStreaming` is set when the streaming side must be given up before the decision is acted on.
    Decision onSignal(const Signal& signal, bool finalsExist, bool& givesUpStreaming) {
        givesUpStreaming = false;
        const auto& value = signal.value();
        if (std::holds_alternative<typename Signal::StreamingReady>(value))
            return StreamingWins{};
        if (std::holds_alternative<typename Signal::SessionInvalidated>(value))
            return Invalidated{};
        if (std::holds_alternative<typename Signal::NoSpeechDecisionDeadline>(value)) {
            if (m_httpNoSpeechSeen && !finalsExist)
                return noSpeechWins(QStringLiteral("http_fallback_no_speech_race_winner"));
            m_noSpeechDeadlineReached = true;
            return Wait{};
        }
        if (std::holds_alternative<typename Signal::StreamingUnavailable>(value)) {
            givesUpStreaming = true;
            if (m_pendingHTTPOutput)
                return HTTPWins{m_pendingHTTPOutput,
                                QStringLiteral("http_fallback_race_winner_after_streaming_unavailable")};
            if (m_httpNoSpeechSeen && !finalsExist)
                return noSpeechWins(QStringLiteral("http_fallback_no_speech_race_winner"));
            if (m_httpFailureMessage)
                return Fail{*m_httpFailureMessage};
            m_streamingUnavailableSeen = true;
            return Wait{};
        }
        const auto& http = std::get<typename Signal::Http>(value).result.value();
        if (const auto* success = std::get_if<typename HTTPResult::Success>(&http)) {
            if (!finalsExist)
                return HTTPWins{success->output, QStringLiteral("http_fallback_race_winner")};
            m_pendingHTTPOutput = success->output;
            return Wait{};
        }
        if (const auto* noSpeech = std::get_if<typename HTTPResult::NoSpeech>(&http)) {
            m_httpNoSpeechOutput = noSpeech->output;
            if (!finalsExist && (m_noSpeechDeadlineReached || m_streamingUnavailableSeen))
                return noSpeechWins(QStringLiteral("http_fallback_no_speech_race_winner"));
            m_httpNoSpeechSeen = true;
            return Wait{};
        }
        const QString message = std::get<typename HTTPResult::Failure>(http).description;
        if (m_streamingUnavailableSeen)
            return Fail{message};
        m_httpFailureMessage = message;
        return Wait{};
    }

    // Every producer ended without a decision.
    Decision onDrained(bool finalsExist, bool& givesUpStreaming) {
        givesUpStreaming = false;
        if (!m_streamingUnavailableSeen && finalsExist)
            return StreamingWins{};
        if (m_pendingHTTPOutput && !finalsExist)
            return HTTPWins{m_pendingHTTPOutput, QStringLiteral("http_fallback_race_winner_group_drained")};
        if (m_httpNoSpeechSeen && !finalsExist && (m_noSpeechDeadlineReached || m_streamingUnavailableSeen))
            return noSpeechWins(QStringLiteral("http_fallback_no_speech_group_drained"));
        givesUpStreaming = true;
        return Fail{m_httpFailureMessage.value_or(QStringLiteral("ASR race ended without a result"))};
    }

private:
    HTTPWins noSpeechWins(QString outcome) const {
        return HTTPWins{m_httpNoSpeechOutput, std::move(outcome)};
    }

    std::optional<Output> m_pendingHTTPOutput;
    std::optional<Output> m_httpNoSpeechOutput;
    bool m_httpNoSpeechSeen = false;
    std::optional<QString> m_httpFailureMessage;
    bool m_noSpeechDeadlineReached;
    bool m_streamingUnavailableSeen = false;
};

} // namespace TessimarCore
