#pragma once

#include <chrono>
#include <optional>

namespace TessimarCore {

// The kinds of self-hiding tip about the trigger key, ordered by raw value.
class HintType {
public:
    enum Value {
        onboardingReady = 10,
        onboardingUseVoice = 11,
        frequentShortcut = 20,
        switchHandsFree = 30,
        translationMode = 31
    };

    constexpr HintType(Value value)
        : m_value(value) {}
    constexpr operator Value() const { return m_value; }

    static constexpr std::optional<HintType> fromRawValue(int rawValue) {
        for (const Value value :
             {onboardingReady, onboardingUseVoice, frequentShortcut, switchHandsFree, translationMode}) {
            if (value == rawValue)
                return HintType(value);
        }
        return std::nullopt;
    }
    constexpr int rawValue() const { return m_value; }

    // How long a hint of the kind stays visible.
    constexpr std::chrono::milliseconds autoHideDuration() const {
        using namespace std::chrono_literals;
        switch (m_value) {
        case onboardingReady:
            return 8s;
        case translationMode:
            return 3s;
        default:
            return 5s;
        }
    }

private:
    Value m_value;
};

} // namespace TessimarCore
