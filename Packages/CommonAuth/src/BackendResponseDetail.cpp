#include <CommonAuth/BackendResponseDetail.h>
#include <CommonAuth/BackendResponseDetailPolicy.h>

namespace CommonAuth {

QString backendResponseDetailRawValue(BackendResponseDetail detail) {
    return detail == BackendResponseDetail::minimal ? QStringLiteral("minimal")
                                                    : QStringLiteral("diagnostic");
}

std::optional<BackendResponseDetail> backendResponseDetailFromRawValue(const QString& rawValue) {
    for (const auto detail : {BackendResponseDetail::minimal, BackendResponseDetail::diagnostic}) {
        if (backendResponseDetailRawValue(detail) == rawValue)
            return detail;
    }
    return std::nullopt;
}

QString backendResponseDetailPolicyRawValue(BackendResponseDetailPolicy policy) {
    switch (policy) {
    case BackendResponseDetailPolicy::minimal:
        return QStringLiteral("minimal");
    case BackendResponseDetailPolicy::diagnostic:
        return QStringLiteral("diagnostic");
    case BackendResponseDetailPolicy::forceDiagnostic:
        break;
    }
    return QStringLiteral("force_diagnostic");
}

std::optional<BackendResponseDetailPolicy> backendResponseDetailPolicyFromRawValue(const QString& rawValue) {
    for (const auto policy : allBackendResponseDetailPolicies()) {
        if (backendResponseDetailPolicyRawValue(policy) == rawValue)
            return policy;
    }
    return std::nullopt;
}

QList<BackendResponseDetailPolicy> allBackendResponseDetailPolicies() {
    return {BackendResponseDetailPolicy::minimal, BackendResponseDetailPolicy::diagnostic,
            BackendResponseDetailPolicy::forceDiagnostic};
}

} // namespace CommonAuth
