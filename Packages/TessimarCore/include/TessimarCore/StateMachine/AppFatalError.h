#pragma once

#include <TessimarCore/StateMachine/Cases.h>

#include <QString>

#include <variant>

namespace TessimarCore {

// An error that ends a dictation; shown by the `failure` state. It is a payload, never thrown.
class AppFatalError : public CaseAccess<AppFatalError> {
public:
    struct TranscriptionFailed {
        QString message;
        bool operator==(const TranscriptionFailed&) const = default;
    };
    struct Unknown {
        QString message;
        bool operator==(const Unknown&) const = default;
    };
    struct MicrophoneNotAuthorized : PlainCase<"microphoneNotAuthorized"> {};
    struct NoAudioInput : PlainCase<"noAudioInput"> {};
    struct ClamshellNoAudioInput : PlainCase<"clamshellNoAudioInput"> {};
    struct NotAuthenticated : PlainCase<"notAuthenticated"> {};

    using Value = std::variant<TranscriptionFailed, Unknown, MicrophoneNotAuthorized, NoAudioInput,
                               ClamshellNoAudioInput, NotAuthenticated>;

    template <typename Case>
        requires CaseOf<Case, Value>
    AppFatalError(Case value)
        : m_value(std::move(value)) {}

    const Value& value() const { return m_value; }

    // The case name alone: the messages of `transcriptionFailed` and `unknown` never reach a log.
    QString caseName() const;
    // The message of `transcriptionFailed` and `unknown`, otherwise the localised text of "error." + case
    // name.
    QString localizedDescription() const;

    bool operator==(const AppFatalError&) const = default;

private:
    Value m_value;
};

} // namespace TessimarCore
