#pragma once

#include <QList>
#include <QString>

#include <optional>

namespace CommonAuth {

// What the process wants to ask for: the minimal detail, the diagnostic one where the minimal one is
// understood, or the diagnostic one without asking the service.
enum class BackendResponseDetailPolicy { minimal, diagnostic, forceDiagnostic };

QString backendResponseDetailPolicyRawValue(BackendResponseDetailPolicy policy);
std::optional<BackendResponseDetailPolicy> backendResponseDetailPolicyFromRawValue(const QString& rawValue);
QList<BackendResponseDetailPolicy> allBackendResponseDetailPolicies();

} // namespace CommonAuth
