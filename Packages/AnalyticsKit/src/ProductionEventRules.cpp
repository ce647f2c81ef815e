// The per-event rules of production analytics: required parameters with the right kind and an allowed
// value, and optional parameters normalised (a bad optional parameter is removed instead of failing).
// They see only parameters that already passed the allow-lists.

#include <AnalyticsKit/AnalyticsPrivacyPolicy.h>

#include <QRegularExpression>

#include <optional>

namespace AnalyticsKit {
namespace {

using Parameters = QVariantMap;

QString key(const char* name) {
    return QLatin1String(name);
}

bool isText(const Parameters& parameters, const char* name) {
    return parameters.value(key(name)).typeId() == QMetaType::QString;
}

bool isText(const Parameters& parameters, const char* name, const char* expected) {
    return isText(parameters, name) && parameters.value(key(name)).toString() == QLatin1String(expected);
}

bool isTextIn(const QVariant& value, std::initializer_list<const char*> allowed) {
    if (value.typeId() != QMetaType::QString)
        return false;
    const QString text = value.toString();
    for (const char* candidate : allowed) {
        if (text == QLatin1String(candidate))
            return true;
    }
    return false;
}

bool isTextIn(const Parameters& parameters, const char* name, std::initializer_list<const char*> allowed) {
    return isTextIn(parameters.value(key(name)), allowed);
}

bool isBool(const Parameters& parameters, const char* name) {
    return parameters.value(key(name)).typeId() == QMetaType::Bool;
}

// The value when it is of the integer kind (int; not qint64, a floating value or numeric text) and lies
// within [low, high].
std::optional<int> integer(const QVariant& value, int low, int high) {
    if (value.typeId() != QMetaType::Int)
        return std::nullopt;
    const int number = value.toInt();
    if (number < low || number > high)
        return std::nullopt;
    return number;
}

bool isIntegerIn(const Parameters& parameters, const char* name, int low, int high) {
    return integer(parameters.value(key(name)), low, high).has_value();
}

bool hasSchemaVersion(const Parameters& parameters) {
    return isIntegerIn(parameters, "schema_version", 1, 1);
}

void sanitizeRelayAge(Parameters& parameters) {
    if (!isTextIn(parameters, "relay_age", {"under_5s", "under_1m", "under_1h", "under_1d", "over_1d"}))
        parameters.remove(key("relay_age"));
}

bool hasReplyIdentity(const Parameters& parameters) {
    return isIntegerIn(parameters, "client_turn_index", 1, 100) && isBool(parameters, "is_reply_retry");
}

void sanitizeContinuationPolicy(Parameters& parameters) {
    const std::optional<int> used = integer(parameters.value(key("used_turn_pairs")), 0, 100);
    const std::optional<int> maximum = integer(parameters.value(key("max_turn_pairs")), 1, 100);
    if (used && maximum && *maximum >= *used)
        return;
    parameters.remove(key("used_turn_pairs"));
    parameters.remove(key("max_turn_pairs"));
}

bool isValidOrvoEchoAction(const QString& action, const QString& phase) {
    if (action == QLatin1String("continue") || action == QLatin1String("copy") ||
        action == QLatin1String("new_page"))
        return phase == QLatin1String("reply_ready");
    if (action == QLatin1String("stop_recording"))
        return phase == QLatin1String("recording");
    if (action == QLatin1String("retry_capture") || action == QLatin1String("retry_reply"))
        return phase == QLatin1String("error");
    if (action == QLatin1String("close"))
        return isTextIn(QVariant(phase), {"recording", "processing", "prompt_revealing", "prompt_absorbing",
                                          "reply_generating", "reply_ready", "reply_absorbing", "error"});
    return false;
}

bool crossPlatformPromo(Parameters& parameters) {
    if (!isTextIn(parameters, "action", {"impression", "open", "dismiss"}) ||
        !isText(parameters, "surface", "settings") || !isText(parameters, "current_platform", "macos") ||
        !isText(parameters, "promoted_platforms", "ios,windows,android"))
        return false;
    if (isText(parameters, "locale") &&
        !isTextIn(parameters, "locale", {"en", "zh-Hans", "zh-Hant", "zh-Hant-HK", "ja", "ko"}))
        parameters.remove(key("locale"));
    return true;
}

bool onboardingStepViewed(const Parameters& parameters) {
    return hasSchemaVersion(parameters) && isText(parameters, "step_id") &&
           onboardingStepIDFromRawValue(parameters.value(key("step_id")).toString()).has_value();
}

bool authFunnelFailure(const Parameters& parameters) {
    return hasSchemaVersion(parameters) && isText(parameters, "reason") &&
           authFunnelFailureFromRawValue(parameters.value(key("reason")).toString()).has_value();
}

bool cachedRefine(Parameters& parameters) {
    if (!isText(parameters, "platform", "ios_keyboard"))
        return false;
    sanitizeRelayAge(parameters);
    return true;
}

bool orvoEchoEntryResolved(Parameters& parameters) {
    if (!isTextIn(parameters, "entry_surface", {"voice", "typing"}) || !isText(parameters, "outcome") ||
        !isText(parameters, "reason"))
        return false;
    const QString outcome = parameters.value(key("outcome")).toString();
    if (outcome == QLatin1String("accepted")) {
        if (!isTextIn(parameters, "reason", {"capture_requested", "launch_requested", "reattached"}))
            return false;
    } else if (outcome == QLatin1String("blocked")) {
        if (!isTextIn(parameters, "reason", {"full_access_required", "not_authenticated", "capture_busy"}))
            return false;
    } else {
        return false;
    }
    sanitizeRelayAge(parameters);
    return true;
}

bool orvoEchoActionTapped(Parameters& parameters) {
    if (!isText(parameters, "action") || !isText(parameters, "phase"))
        return false;
    const QString action = parameters.value(key("action")).toString();
    if (!isValidOrvoEchoAction(action, parameters.value(key("phase")).toString()))
        return false;
    if (parameters.contains(key("client_turn_index"))) {
        if (!isIntegerIn(parameters, "client_turn_index", 1, 100))
            return false;
    } else if (action != QLatin1String("close")) {
        return false;
    }
    sanitizeRelayAge(parameters);
    return true;
}

bool orvoEchoReplyPublished(Parameters& parameters) {
    if (!hasReplyIdentity(parameters) || !isIntegerIn(parameters, "client_reply_ms", 0, 300000) ||
        !isIntegerIn(parameters, "reply_character_count", 1, 8000) || !isBool(parameters, "can_continue"))
        return false;
    sanitizeContinuationPolicy(parameters);
    return true;
}

bool orvoEchoReplyFailed(const Parameters& parameters) {
    return hasReplyIdentity(parameters) && isIntegerIn(parameters, "client_reply_ms", 0, 300000) &&
           isTextIn(parameters, "error_code",
                    {"full_access_required", "authentication_required", "no_speech", "capture_busy",
                     "capture_cancelled", "reply_cancelled", "reply_unavailable", "connection_lost"}) &&
           isBool(parameters, "reply_retry_supported");
}

bool orvoEchoTelemetryDropped(Parameters& parameters) {
    if (!isTextIn(parameters, "reason",
                  {"queue_full", "expired", "append_lock_busy", "corrupt_file", "write_failed"}) ||
        !isIntegerIn(parameters, "incident_count", 1, 10000))
        return false;
    if (isText(parameters, "reason", "corrupt_file")) {
        parameters.remove(key("known_dropped_record_count"));
        return true;
    }
    return isIntegerIn(parameters, "known_dropped_record_count", 1, 10000);
}

// Keeps a canonical 8-4-4-4-12 identifier (either letter case) in upper case; removes anything else.
void normalizeLogicalActionId(Parameters& parameters) {
    const QString name = key("logical_action_id");
    if (!parameters.contains(name))
        return;
    static const QRegularExpression canonical(
        QStringLiteral("^[0-9A-Fa-f]{8}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{12}$"));
    const QVariant value = parameters.value(name);
    if (value.typeId() == QMetaType::QString && value.toString().toUtf8().size() == 36 &&
        canonical.match(value.toString()).hasMatch())
        parameters.insert(name, value.toString().toUpper());
    else
        parameters.remove(name);
}

bool voiceCapture(const QString& name, Parameters& parameters) {
    normalizeLogicalActionId(parameters);

    const QString usageContext = key("usage_context");
    const QString activationVersion = key("activation_schema_version");
    if (parameters.contains(usageContext) || parameters.contains(activationVersion)) {
        const bool keep =
            name == QLatin1String("voice_capture_completed") &&
            isTextIn(parameters, "usage_context", {"normal", "onboarding_practice", "unknown"}) &&
            isTextIn(parameters, "platform", {"ios", "ios_keyboard", "macos"}) &&
            isIntegerIn(parameters, "activation_schema_version", 1, 1);
        if (!keep) {
            parameters.remove(usageContext);
            parameters.remove(activationVersion);
        }
    }

    if (parameters.contains(key("capture_purpose")) &&
        !(isText(parameters, "platform", "ios_keyboard") &&
          isTextIn(parameters, "capture_purpose", {"dictation", "orvo_echo"})))
        parameters.remove(key("capture_purpose"));
    return true;
}

} // namespace

bool AnalyticsPrivacyPolicy::validateProductionEvent(const QString& name, QVariantMap& parameters) {
    if (name == QLatin1String("cross_platform_promo"))
        return crossPlatformPromo(parameters);
    if (name.startsWith(QLatin1String("orvo_echo_")) &&
        (parameters.isEmpty() || !isText(parameters, "platform", "ios_keyboard")))
        return false;
    if (name == QLatin1String("feature_used"))
        return true;

    if (name == QLatin1String("onboarding_started") || name == QLatin1String("onboarding_completed"))
        return !parameters.contains(key("schema_version")) || hasSchemaVersion(parameters);
    if (name == QLatin1String("onboarding_step_viewed"))
        return onboardingStepViewed(parameters);
    if (name == QLatin1String("onboarding_step_completed") ||
        name == QLatin1String("onboarding_step_skipped")) {
        if (!parameters.contains(key("schema_version")) && !parameters.contains(key("step_id")))
            return true;
        return onboardingStepViewed(parameters);
    }
    if (name == QLatin1String("app_first_open"))
        return hasSchemaVersion(parameters) &&
               isText(parameters, "observation_basis", "first_instrumented_open");
    if (name == QLatin1String("auth_screen_viewed") || name == QLatin1String("auth_code_requested") ||
        name == QLatin1String("auth_code_sent") || name == QLatin1String("auth_login_requested"))
        return hasSchemaVersion(parameters);
    if (name == QLatin1String("auth_code_failed") || name == QLatin1String("auth_login_failed"))
        return authFunnelFailure(parameters);
    if (name == QLatin1String("auth_completed"))
        return hasSchemaVersion(parameters) && isBool(parameters, "is_new_user");

    if (name == QLatin1String("cached_refine_shown") || name == QLatin1String("cached_refine_tapped"))
        return cachedRefine(parameters);
    if (name == QLatin1String("cached_refine_apply_result"))
        return isTextIn(parameters, "outcome", {"applied", "rejected", "unverified"}) &&
               cachedRefine(parameters);
    if (name == QLatin1String("orvo_echo_entry_resolved"))
        return orvoEchoEntryResolved(parameters);
    if (name == QLatin1String("orvo_echo_action_tapped"))
        return orvoEchoActionTapped(parameters);
    if (name == QLatin1String("orvo_echo_reply_started"))
        return hasReplyIdentity(parameters);
    if (name == QLatin1String("orvo_echo_reply_published"))
        return orvoEchoReplyPublished(parameters);
    if (name == QLatin1String("orvo_echo_reply_failed"))
        return orvoEchoReplyFailed(parameters);
    if (name == QLatin1String("orvo_echo_telemetry_dropped"))
        return orvoEchoTelemetryDropped(parameters);

    if (name == QLatin1String("voice_capture_completed") || name == QLatin1String("voice_capture_failed") ||
        name == QLatin1String("voice_capture_cancelled"))
        return voiceCapture(name, parameters);
    return true;
}

} // namespace AnalyticsKit
