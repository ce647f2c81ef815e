#pragma once

#include <TessimarCore/Models/KeyboardCapturePurpose.h>

#include <QString>

#include <array>
#include <optional>

namespace TessimarCore {

// In which situation a dictation was started: ordinary use in another program, the onboarding practice
// inside our own program, or unknown. Its wire value is stable analytics vocabulary.
class CaptureUsageContext {
public:
    enum Value { normal, onboardingPractice, unknown };

    constexpr CaptureUsageContext(Value value)
        : m_value(value) {}
    constexpr operator Value() const { return m_value; }

    static const std::array<CaptureUsageContext, 3>& allCases();
    // Exact match of a wire value.
    static std::optional<CaptureUsageContext> fromRawValue(const QString& rawValue);
    // Never fails: unknown for no text or a text that is no wire value.
    static CaptureUsageContext fromWireValue(const std::optional<QString>& wireValue);

    // "normal", "onboarding_practice" or "unknown".
    QString rawValue() const;

    // unknown without a front program; onboardingPractice or unknown (by `practicePresented`) when the
    // front program is our own; normal otherwise.
    static CaptureUsageContext initiatingHost(const std::optional<QString>& currentHost,
                                              const QString& ownApp, bool practicePresented);
    // This context only for a fresh dictation: no retry, a dictation purpose and no selection edit.
    std::optional<CaptureUsageContext> eligibleFreshDictation(bool isRetry, KeyboardCapturePurpose purpose,
                                                              bool isSelectionEdit) const;

private:
    Value m_value;
};

} // namespace TessimarCore
