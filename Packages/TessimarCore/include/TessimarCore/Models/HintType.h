#pragma once

#include <QString>

#include <array>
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

    static constexpr std::array<HintType, 5> allCases() {
        return {onboardingReady, onboardingUseVoice, frequentShortcut, switchHandsFree, translationMode};
    }
    static constexpr std::optional<HintType> fromRawValue(int rawValue) {
        for (const HintType type : allCases()) {
            if (type.rawValue() == rawValue)
                return type;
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

    // The localisation key of the title; a key ending in " %@" takes the caller's argument.
    QString titleKey() const {
        switch (m_value) {
        case onboardingReady:
            return QStringLiteral("hint.onboarding.ready.title");
        case onboardingUseVoice:
            return QStringLiteral("hint.onboarding.useVoice.title");
        case frequentShortcut:
            return QStringLiteral("hint.frequentShortcut.title %@");
        case switchHandsFree:
            return QStringLiteral("hint.switchHandsFree.title");
        case translationMode:
            break;
        }
        return QStringLiteral("hint.translationMode.title %@");
    }
    // The localisation key of the body, which takes the shortcut's label; the translation hint has none.
    std::optional<QString> descriptionKey() const {
        switch (m_value) {
        case onboardingReady:
            return QStringLiteral("hint.onboarding.ready.description %@");
        case onboardingUseVoice:
            return QStringLiteral("hint.onboarding.useVoice.description %@");
        case frequentShortcut:
            return QStringLiteral("hint.frequentShortcut.description %@");
        case switchHandsFree:
            return QStringLiteral("hint.switchHandsFree.description %@");
        case translationMode:
            break;
        }
        return std::nullopt;
    }

private:
    Value m_value;
};

} // namespace TessimarCore
