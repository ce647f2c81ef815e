#pragma once

#include <AnalyticsKit/AuthFunnelFailure.h>
#include <AnalyticsKit/OnboardingStepID.h>

#include <QDateTime>
#include <QString>
#include <QVariantMap>

#include <optional>

namespace AnalyticsKit {

// One product event as callers build it. Parameter values are dynamically typed (QVariant); the
// catalogue uses QString, int and bool. What may leave the program is decided later by the privacy
// policy; the constructors here never filter.
struct AnalyticsEvent {
    QString name;
    // Absent (not empty) for events without parameters.
    std::optional<QVariantMap> parameters;
    QDateTime timestamp;

    AnalyticsEvent(QString name, std::optional<QVariantMap> parameters, QDateTime timestamp);

    // Generic events. Entries of `details` replace built-in parameters of the same key.
    static AnalyticsEvent buttonTapped(const QString& name, const std::optional<QString>& screen = {});
    static AnalyticsEvent featureUsed(const QString& name, const std::optional<QVariantMap>& details = {});
    static AnalyticsEvent error(const QString& type, const QString& message,
                                const std::optional<QVariantMap>& details = {});

    // Lifecycle and screens.
    static AnalyticsEvent appLaunched(const std::optional<QString>& source = {});
    static AnalyticsEvent appBecameActive();
    static AnalyticsEvent appResignedActive();
    static AnalyticsEvent screenView(const QString& name, const std::optional<QString>& className = {});

    // Onboarding.
    static AnalyticsEvent onboardingStarted();
    static AnalyticsEvent onboardingStepViewed(int step, const QString& stepName, OnboardingStepID stepID);
    static AnalyticsEvent onboardingStepCompleted(int step, const QString& stepName,
                                                  std::optional<OnboardingStepID> stepID);
    static AnalyticsEvent onboardingStepSkipped(int step, const QString& stepName,
                                                std::optional<OnboardingStepID> stepID);
    static AnalyticsEvent onboardingCompleted();
    static AnalyticsEvent onboardingSkipped(int atStep);

    // Sign-in funnel.
    static AnalyticsEvent authScreenViewed();
    static AnalyticsEvent authCodeRequested();
    static AnalyticsEvent authCodeSent();
    static AnalyticsEvent authCodeFailed(AuthFunnelFailure failure);
    static AnalyticsEvent authLoginRequested();
    static AnalyticsEvent authLoginFailed(AuthFunnelFailure failure);
    static AnalyticsEvent authCompleted(bool isNewUser);

    // The version of the parameter layout of versioned events.
    static constexpr int schemaVersion = 1;
};

} // namespace AnalyticsKit
