#pragma once

#include <QString>

#include <optional>
#include <variant>

namespace TessimarCore {

// How the HTTP fallback of a stop race ended.
template <typename Output>
class StreamingASRHTTPRaceResult {
public:
    struct Success {
        Output output;
    };
    struct NoSpeech {
        std::optional<Output> output;
    };
    struct Failure {
        QString description;
    };
    using Value = std::variant<Success, NoSpeech, Failure>;

    static StreamingASRHTTPRaceResult success(Output output) { return {Success{std::move(output)}}; }
    static StreamingASRHTTPRaceResult noSpeech(std::optional<Output> output) {
        return {NoSpeech{std::move(output)}};
    }
    static StreamingASRHTTPRaceResult failure(QString description) {
        return {Failure{std::move(description)}};
    }

    const Value& value() const { return m_value; }

private:
    StreamingASRHTTPRaceResult(Value value)
        : m_value(std::move(value)) {}

    Value m_value;
};

} // namespace TessimarCore
