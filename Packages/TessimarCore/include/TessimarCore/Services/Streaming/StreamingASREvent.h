#pragma once

#include <TessimarCore/Models/StreamingRefineResult.h>
#include <TessimarCore/Services/Streaming/StreamingTranscriptionResult.h>

#include <QString>

#include <optional>
#include <variant>

namespace TessimarCore {

// One event of a streaming speech session, in the order of the server's messages.
class StreamingASREvent {
public:
    struct SessionReady {
        QString sessionId; // empty when the server sent none
        std::optional<QString> model;
        friend bool operator==(const SessionReady&, const SessionReady&) = default;
    };
    struct Partial {
        QString text;
        friend bool operator==(const Partial&, const Partial&) = default;
    };
    // One final segment, not the accumulation.
    struct Final {
        QString text;
        friend bool operator==(const Final&, const Final&) = default;
    };
    struct TranscriptionCompleted {
        StreamingTranscriptionResult result;
        friend bool operator==(const TranscriptionCompleted&, const TranscriptionCompleted&) = default;
    };
    struct RefineCompleted {
        StreamingRefineResult result;
        friend bool operator==(const RefineCompleted&, const RefineCompleted&) = default;
    };
    struct Error {
        QString code;
        QString message;
        friend bool operator==(const Error&, const Error&) = default;
    };
    struct Finished {
        friend bool operator==(const Finished&, const Finished&) = default;
    };

    using Value =
        std::variant<SessionReady, Partial, Final, TranscriptionCompleted, RefineCompleted, Error, Finished>;

    static StreamingASREvent sessionReady(QString sessionId, std::optional<QString> model) {
        return StreamingASREvent(SessionReady{std::move(sessionId), std::move(model)});
    }
    static StreamingASREvent partial(QString text) { return StreamingASREvent(Partial{std::move(text)}); }
    static StreamingASREvent final(QString text) { return StreamingASREvent(Final{std::move(text)}); }
    static StreamingASREvent transcriptionCompleted(StreamingTranscriptionResult result) {
        return StreamingASREvent(TranscriptionCompleted{std::move(result)});
    }
    static StreamingASREvent refineCompleted(StreamingRefineResult result) {
        return StreamingASREvent(RefineCompleted{std::move(result)});
    }
    static StreamingASREvent error(QString code, QString message) {
        return StreamingASREvent(Error{std::move(code), std::move(message)});
    }
    static StreamingASREvent finished() { return StreamingASREvent(Finished{}); }

    const Value& value() const { return m_value; }
    template <typename Case>
    const Case* as() const {
        return std::get_if<Case>(&m_value);
    }
    template <typename Case>
    bool is() const {
        return std::holds_alternative<Case>(m_value);
    }

    // One line naming the case with counts and flags (an error's code), never the user's text.
    QString privacySafeLogDescription() const;

    friend bool operator==(const StreamingASREvent&, const StreamingASREvent&) = default;

private:
    explicit StreamingASREvent(Value value)
        : m_value(std::move(value)) {}

    Value m_value;
};

} // namespace TessimarCore
