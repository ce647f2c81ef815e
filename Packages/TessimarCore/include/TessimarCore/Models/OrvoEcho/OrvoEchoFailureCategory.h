#pragma once

#include <QString>

#include <optional>

namespace TessimarCore {

// The class of a failed assistant turn; its text is the case name. A record reads an unknown text as
// `unknown`.
enum class OrvoEchoFailureCategory {
    unknown,
    invalidRequest,
    authentication,
    accountRequired,
    bundleNotEligible,
    featureUnavailable,
    webSearchUnavailable,
    turnConflict,
    sessionInProgress,
    turnInProgress,
    sessionExpired,
    turnLimitReached,
    retryLimitReached,
    backendTemporarilyUnavailable,
    networkOrUpstream,
    emptyReply,
    protocolFailure,
    payloadLimit,
    cancelled,
};

QString rawValue(OrvoEchoFailureCategory category);
std::optional<OrvoEchoFailureCategory> orvoEchoFailureCategoryFromRawValue(const QString& text);

} // namespace TessimarCore
