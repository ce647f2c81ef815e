#pragma once

#include <QString>

#include <optional>

namespace CommonAuth {

// What an entry of the authentication incident journal records.
enum class AuthDiagnosticEventName {
    tokenAbsent,
    storageUnavailable,
    refreshAttempted,
    refreshSucceeded,
    refreshTransientFailure,
    refreshPermanentFailure,
    credentialClearRequested,
    credentialClearRejected,
    credentialCleared,
    loginSucceeded,
    explicitLogout,
    appForeground,
    appBackground,
    appSleep,
    appWake,
    protectedDataAvailable,
    protectedDataUnavailable,
    networkPathChanged,
};

// "auth.token_absent", "app.foreground", "network.path_changed", ...
QString authDiagnosticEventNameRawValue(AuthDiagnosticEventName name);
std::optional<AuthDiagnosticEventName> authDiagnosticEventNameFromRawValue(const QString& rawValue);

} // namespace CommonAuth
