#pragma once

#include <CommonAuth/StorageRegion.h>

#include <QString>

#include <optional>

namespace CommonAuth {

// What a pre-signed address is valid for: the service addresses, the environment, who the token speaks
// for (never the token itself), this program, the content type and the region. Equal field by field.
struct PresignCacheScope {
    QString apiBaseURL;
    std::optional<QString> acceleratedBaseURLKey;
    QString environment;
    QString authScopeKey;
    std::optional<QString> tokenBundleID;
    std::optional<QString> tokenAudience;
    std::optional<QString> tokenIssuer;
    QString localBundleID;
    QString contentType;
    StorageRegion storageRegion = StorageRegion::global;

    friend bool operator==(const PresignCacheScope&, const PresignCacheScope&) = default;
};

} // namespace CommonAuth
