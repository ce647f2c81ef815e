#include "RawValueLookup.h"

#include <TessimarCore/Models/CaptureUsageContext.h>

namespace TessimarCore {

const std::array<CaptureUsageContext, 3>& CaptureUsageContext::allCases() {
    static const std::array<CaptureUsageContext, 3> cases{normal, onboardingPractice, unknown};
    return cases;
}

std::optional<CaptureUsageContext> CaptureUsageContext::fromRawValue(const QString& rawValue) {
    return detail::fromRawValue<CaptureUsageContext>(rawValue);
}

CaptureUsageContext CaptureUsageContext::fromWireValue(const std::optional<QString>& wireValue) {
    if (!wireValue)
        return unknown;
    return fromRawValue(*wireValue).value_or(unknown);
}

QString CaptureUsageContext::rawValue() const {
    switch (m_value) {
    case normal:
        return QStringLiteral("normal");
    case onboardingPractice:
        return QStringLiteral("onboarding_practice");
    case unknown:
        return QStringLiteral("unknown");
    }
    return {};
}

CaptureUsageContext CaptureUsageContext::initiatingHost(const std::optional<QString>& currentHost,
                                                        const QString& ownApp, bool practicePresented) {
    if (!currentHost || currentHost->isEmpty())
        return unknown;
    if (*currentHost == ownApp)
        return practicePresented ? onboardingPractice : unknown;
    return normal;
}

std::optional<CaptureUsageContext> CaptureUsageContext::eligibleFreshDictation(bool isRetry,
                                                                               KeyboardCapturePurpose purpose,
                                                                               bool isSelectionEdit) const {
    if (isRetry || purpose != KeyboardCapturePurpose::dictation || isSelectionEdit)
        return std::nullopt;
    return *this;
}

} // namespace TessimarCore
