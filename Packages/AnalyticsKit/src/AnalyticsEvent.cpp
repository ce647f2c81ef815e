#include <AnalyticsKit/AnalyticsEvent.h>

namespace AnalyticsKit {
namespace {

AnalyticsEvent stamped(const QString& name, std::optional<QVariantMap> parameters = std::nullopt) {
    return AnalyticsEvent(name, std::move(parameters), QDateTime::currentDateTimeUtc());
}

QVariantMap merged(QVariantMap parameters, const std::optional<QVariantMap>& details) {
    if (details)
        parameters.insert(*details);
    return parameters;
}

QVariantMap versioned(QVariantMap parameters = {}) {
    parameters.insert(QStringLiteral("schema_version"), AnalyticsEvent::schemaVersion);
    return parameters;
}

QVariantMap stepParameters(int step, const QString& stepName, std::optional<OnboardingStepID> stepID) {
    QVariantMap parameters{{QStringLiteral("step"), step}, {QStringLiteral("step_name"), stepName}};
    if (!stepID)
        return parameters;
    parameters.insert(QStringLiteral("step_id"), rawValue(*stepID));
    return versioned(parameters);
}

} // namespace

AnalyticsEvent::AnalyticsEvent(QString name, std::optional<QVariantMap> parameters, QDateTime timestamp)
    : name(std::move(name))
    , parameters(std::move(parameters))
    , timestamp(std::move(timestamp)) {}

AnalyticsEvent AnalyticsEvent::buttonTapped(const QString& name, const std::optional<QString>& screen) {
    QVariantMap parameters{{QStringLiteral("button_name"), name}};
    if (screen)
        parameters.insert(QStringLiteral("screen"), *screen);
    return stamped(QStringLiteral("button_tapped"), parameters);
}

AnalyticsEvent AnalyticsEvent::featureUsed(const QString& name, const std::optional<QVariantMap>& details) {
    return stamped(QStringLiteral("feature_used"), merged({{QStringLiteral("feature_name"), name}}, details));
}

AnalyticsEvent AnalyticsEvent::error(const QString& type, const QString& message,
                                     const std::optional<QVariantMap>& details) {
    return stamped(
        QStringLiteral("error_occurred"),
        merged({{QStringLiteral("error_type"), type}, {QStringLiteral("error_message"), message}}, details));
}

AnalyticsEvent AnalyticsEvent::appLaunched(const std::optional<QString>& source) {
    if (!source)
        return stamped(QStringLiteral("app_launched"));
    return stamped(QStringLiteral("app_launched"), QVariantMap{{QStringLiteral("source"), *source}});
}

AnalyticsEvent AnalyticsEvent::appBecameActive() {
    return stamped(QStringLiteral("app_became_active"));
}

AnalyticsEvent AnalyticsEvent::appResignedActive() {
    return stamped(QStringLiteral("app_resigned_active"));
}

AnalyticsEvent AnalyticsEvent::screenView(const QString& name, const std::optional<QString>& className) {
    QVariantMap parameters{{QStringLiteral("screen_name"), name}};
    if (className)
        parameters.insert(QStringLiteral("screen_class"), *className);
    return stamped(QStringLiteral("screen_view"), parameters);
}

AnalyticsEvent AnalyticsEvent::onboardingStarted() {
    return stamped(QStringLiteral("onboarding_started"), versioned());
}

AnalyticsEvent AnalyticsEvent::onboardingStepViewed(int step, const QString& stepName,
                                                    OnboardingStepID stepID) {
    return stamped(QStringLiteral("onboarding_step_viewed"), stepParameters(step, stepName, stepID));
}

AnalyticsEvent AnalyticsEvent::onboardingStepCompleted(int step, const QString& stepName,
                                                       std::optional<OnboardingStepID> stepID) {
    return stamped(QStringLiteral("onboarding_step_completed"), stepParameters(step, stepName, stepID));
}

AnalyticsEvent AnalyticsEvent::onboardingStepSkipped(int step, const QString& stepName,
                                                     std::optional<OnboardingStepID> stepID) {
    return stamped(QStringLiteral("onboarding_step_skipped"), stepParameters(step, stepName, stepID));
}

AnalyticsEvent AnalyticsEvent::onboardingCompleted() {
    return stamped(QStringLiteral("onboarding_completed"), versioned());
}

AnalyticsEvent AnalyticsEvent::onboardingSkipped(int atStep) {
    return stamped(QStringLiteral("onboarding_skipped"),
                   QVariantMap{{QStringLiteral("skipped_at_step"), atStep}});
}

AnalyticsEvent AnalyticsEvent::authScreenViewed() {
    return stamped(QStringLiteral("auth_screen_viewed"), versioned());
}

AnalyticsEvent AnalyticsEvent::authCodeRequested() {
    return stamped(QStringLiteral("auth_code_requested"), versioned());
}

AnalyticsEvent AnalyticsEvent::authCodeSent() {
    return stamped(QStringLiteral("auth_code_sent"), versioned());
}

AnalyticsEvent AnalyticsEvent::authCodeFailed(AuthFunnelFailure failure) {
    return stamped(QStringLiteral("auth_code_failed"),
                   versioned({{QStringLiteral("reason"), rawValue(failure)}}));
}

AnalyticsEvent AnalyticsEvent::authLoginRequested() {
    return stamped(QStringLiteral("auth_login_requested"), versioned());
}

AnalyticsEvent AnalyticsEvent::authLoginFailed(AuthFunnelFailure failure) {
    return stamped(QStringLiteral("auth_login_failed"),
                   versioned({{QStringLiteral("reason"), rawValue(failure)}}));
}

AnalyticsEvent AnalyticsEvent::authCompleted(bool isNewUser) {
    return stamped(QStringLiteral("auth_completed"), versioned({{QStringLiteral("is_new_user"), isNewUser}}));
}

} // namespace AnalyticsKit
