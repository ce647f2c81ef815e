#include <CommonAuth/AuthDiagnosticEventName.h>

#include <array>
#include <utility>

namespace CommonAuth {
namespace {

using Name = AuthDiagnosticEventName;

constexpr std::array<std::pair<Name, const char*>, 18> rawValues{{
    {Name::tokenAbsent, "auth.token_absent"},
    {Name::storageUnavailable, "auth.storage_unavailable"},
    {Name::refreshAttempted, "auth.refresh_attempted"},
    {Name::refreshSucceeded, "auth.refresh_succeeded"},
    {Name::refreshTransientFailure, "auth.refresh_transient_failure"},
    {Name::refreshPermanentFailure, "auth.refresh_permanent_failure"},
    {Name::credentialClearRequested, "auth.credential_clear_requested"},
    {Name::credentialClearRejected, "auth.credential_clear_rejected"},
    {Name::credentialCleared, "auth.credential_cleared"},
    {Name::loginSucceeded, "auth.login_succeeded"},
    {Name::explicitLogout, "auth.explicit_logout"},
    {Name::appForeground, "app.foreground"},
    {Name::appBackground, "app.background"},
    {Name::appSleep, "app.sleep"},
    {Name::appWake, "app.wake"},
    {Name::protectedDataAvailable, "protected_data.available"},
    {Name::protectedDataUnavailable, "protected_data.unavailable"},
    {Name::networkPathChanged, "network.path_changed"},
}};

} // namespace

QString authDiagnosticEventNameRawValue(AuthDiagnosticEventName name) {
    for (const auto& [candidate, raw] : rawValues) {
        if (candidate == name)
            return QString::fromLatin1(raw);
    }
    return {};
}

std::optional<AuthDiagnosticEventName> authDiagnosticEventNameFromRawValue(const QString& rawValue) {
    for (const auto& [name, raw] : rawValues) {
        if (rawValue == QLatin1String(raw))
            return name;
    }
    return std::nullopt;
}

} // namespace CommonAuth
