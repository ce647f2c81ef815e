#include "ProductionAnalyticsVocabulary.h"

namespace AnalyticsKit::ProductionAnalyticsVocabulary {
namespace {

QSet<QString> setOf(std::initializer_list<const char*> words) {
    QSet<QString> set;
    for (const char* word : words)
        set.insert(QLatin1String(word));
    return set;
}

} // namespace

// Function-local statics: built once, thread-safely, on first use.

const QSet<QString>& eventNames() {
    static const QSet<QString> names = setOf({
        // Acquisition and sign-in funnel
        "app_first_open",
        "auth_screen_viewed",
        "auth_code_requested",
        "auth_code_sent",
        "auth_code_failed",
        "auth_login_requested",
        "auth_login_failed",
        "auth_completed",
        // Cached refinement on the phone keyboard
        "cached_refine_shown",
        "cached_refine_tapped",
        "cached_refine_apply_result",
        // Promotion of the other platforms' clients
        "cross_platform_promo",
        // Lifecycle, navigation and features
        "app_launched",
        "app_became_active",
        "app_resigned_active",
        "screen_view",
        "button_tapped",
        "feature_used",
        "review_prompt_triggered",
        // Onboarding
        "onboarding_started",
        "onboarding_step_viewed",
        "onboarding_step_completed",
        "onboarding_step_skipped",
        "onboarding_completed",
        "onboarding_skipped",
        // Errors and the keyboard
        "error_occurred",
        "keyboard_error",
        "keyboard_jump_back",
        // Voice capture
        "voice_capture_completed",
        "voice_capture_failed",
        "voice_capture_cancelled",
        // The phone keyboard's reply feature
        "orvo_echo_entry_resolved",
        "orvo_echo_action_tapped",
        "orvo_echo_reply_started",
        "orvo_echo_reply_published",
        "orvo_echo_reply_failed",
        "orvo_echo_telemetry_dropped",
        // Dictionary
        "auto_dictionary_setting_changed",
        "auto_dictionary_queued",
        "auto_dictionary_filtered",
        "auto_dictionary_batch_submitted",
        "dictionary_toggle_package",
        // Phone audio routing
        "ios_carplay_audio_route",
    });
    return names;
}

const QSet<QString>& commonParameterKeys() {
    static const QSet<QString> keys =
        setOf({"platform", "app_variant", "distribution_channel", "app_version", "source", "screen",
               "screen_name", "button_name", "enabled", "outcome", "trigger", "host_source", "latency_ms",
               "reason", "action", "count"});
    return keys;
}

const QHash<QString, QSet<QString>>& parameterKeys() {
    static const QHash<QString, QSet<QString>> keys = [] {
        QHash<QString, QSet<QString>> table;
        const auto add = [&table](std::initializer_list<const char*> events,
                                  std::initializer_list<const char*> allowed) {
            const QSet<QString> allowedKeys = setOf(allowed);
            for (const char* event : events)
                table.insert(QLatin1String(event), allowedKeys);
        };
        add({"app_first_open"}, {"schema_version", "observation_basis"});
        add({"auth_screen_viewed", "auth_code_requested", "auth_code_sent", "auth_login_requested"},
            {"schema_version"});
        add({"auth_code_failed", "auth_login_failed"}, {"schema_version", "reason"});
        add({"auth_completed"}, {"schema_version", "is_new_user"});
        add({"cached_refine_shown", "cached_refine_tapped"}, {"platform", "relay_age"});
        add({"cached_refine_apply_result"}, {"platform", "relay_age", "outcome"});
        add({"cross_platform_promo"},
            {"action", "surface", "current_platform", "promoted_platforms", "locale"});
        add({"screen_view"}, {"screen_name"});
        add({"button_tapped"}, {"button_name", "screen"});
        add({"feature_used"}, {"feature_name", "enabled", "reason", "action", "count"});
        add({"onboarding_started", "onboarding_completed"}, {"schema_version"});
        add({"onboarding_step_viewed", "onboarding_step_completed", "onboarding_step_skipped"},
            {"step", "step_name", "step_id", "schema_version"});
        add({"onboarding_skipped"}, {"skipped_at_step"});
        add({"error_occurred"}, {"error_type", "error_code", "error_message_key", "stage", "source"});
        add({"keyboard_error"}, {"platform", "app_version", "source", "error_type", "error_stage",
                                 "error_code", "error_message_key"});
        add({"keyboard_jump_back"}, {"outcome", "trigger", "host_source", "latency_ms"});
        add({"voice_capture_completed"},
            {"logical_action_id", "usage_context", "activation_schema_version", "platform", "output_mode",
             "total_processing_ms", "recording_duration_ms", "word_count", "capture_purpose"});
        add({"voice_capture_failed"},
            {"logical_action_id", "platform", "error_type", "error_stage", "error_code", "error_message_key",
             "recording_duration_ms", "capture_purpose"});
        add({"voice_capture_cancelled"},
            {"platform", "trigger_mode", "recording_duration_ms", "capture_purpose"});
        add({"orvo_echo_entry_resolved"}, {"platform", "entry_surface", "outcome", "reason", "relay_age"});
        add({"orvo_echo_action_tapped"}, {"platform", "action", "phase", "client_turn_index", "relay_age"});
        add({"orvo_echo_reply_started"}, {"platform", "client_turn_index", "is_reply_retry"});
        add({"orvo_echo_reply_published"},
            {"platform", "client_turn_index", "is_reply_retry", "client_reply_ms", "reply_character_count",
             "can_continue", "used_turn_pairs", "max_turn_pairs"});
        add({"orvo_echo_reply_failed"}, {"platform", "client_turn_index", "is_reply_retry", "client_reply_ms",
                                         "error_code", "reply_retry_supported"});
        add({"orvo_echo_telemetry_dropped"},
            {"platform", "reason", "incident_count", "known_dropped_record_count"});
        add({"auto_dictionary_setting_changed"}, {"enabled"});
        add({"auto_dictionary_queued"}, {"refined_length", "span_length"});
        add({"auto_dictionary_filtered"}, {"reason"});
        add({"auto_dictionary_batch_submitted"},
            {"item_count", "accepted_count", "null_term_count", "inserted_count"});
        add({"dictionary_toggle_package"}, {"enabled", "source"});
        add({"ios_carplay_audio_route"},
            {"platform", "action", "flag_enabled", "reason", "capture_status", "route_has_car_audio"});
        return table;
    }();
    return keys;
}

const QSet<QString>& featureNames() {
    static const QSet<QString> names =
        setOf({"desktop_clients_promo", "dictionary_add_term", "dictionary_import_terms",
               "dictionary_toggle_package", "review_prompt_triggered"});
    return names;
}

const QSet<QString>& userPropertyKeys() {
    static const QSet<QString> keys =
        setOf({"platform", "app_variant", "distribution_channel", "app_version"});
    return keys;
}

const QSet<QString>& superPropertyKeys() {
    static const QSet<QString> keys =
        setOf({"platform", "app_variant", "distribution_channel", "app_version"});
    return keys;
}

const QSet<QString>& flagPropertyKeys() {
    static const QSet<QString> keys = setOf({"platform_user_id"});
    return keys;
}

const QSet<QString>& crashReportTagKeys() {
    static const QSet<QString> keys =
        setOf({"platform", "app_variant", "app_version", "build_type", "error_type", "error_stage",
               "error_code", "error_message_key", "streaming_session_id", "noise.category"});
    return keys;
}

const QSet<QString>& crashReportExtraKeys() {
    static const QSet<QString> keys = setOf(
        {"streaming_session_id", "error_code", "error_message_key", "recording_duration_ms", "word_count"});
    return keys;
}

const QSet<QString>& breadcrumbDataKeys() {
    static const QSet<QString> keys =
        setOf({"streaming_session_id", "error_code", "error_message_key", "outcome", "stage"});
    return keys;
}

} // namespace AnalyticsKit::ProductionAnalyticsVocabulary
