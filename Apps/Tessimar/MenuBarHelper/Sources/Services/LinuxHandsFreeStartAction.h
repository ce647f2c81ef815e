#pragma once

#include <TessimarCore/StateMachine/AppEvent.h>
#include <TessimarCore/StateMachine/AppState.h>
#include <TessimarCore/StateMachine/Cases.h>

#include <optional>
#include <variant>

namespace OrvoKeyboardHelper {

// What a hands-free shortcut press does in the state machine's current state.
class LinuxHandsFreeStartAction : public TessimarCore::CaseAccess<LinuxHandsFreeStartAction> {
public:
    // Send `event`; with `expecting`, the press starts a new hands-free recording only when the machine is
    // in exactly that state afterwards with a new attempt identifier.
    struct Send {
        static constexpr const char* name = "send";
        TessimarCore::AppEvent event;
        std::optional<TessimarCore::AppState> expecting;
        bool operator==(const Send&) const = default;
    };
    struct Ignore : TessimarCore::PlainCase<"ignore"> {};

    using Value = std::variant<Send, Ignore>;

    template <typename Case>
        requires TessimarCore::CaseOf<Case, Value>
    LinuxHandsFreeStartAction(Case value)
        : m_value(std::move(value)) {}

    const Value& value() const { return m_value; }

    bool operator==(const LinuxHandsFreeStartAction&) const = default;

private:
    Value m_value;
};

} // namespace OrvoKeyboardHelper
