#pragma once

#include <CommonAuth/PresignCacheScope.h>
#include <CommonAuth/PresignedURLResponse.h>
#include <CommonAuth/TempOSSPresignSource.h>

#include <QDateTime>

namespace CommonAuth {

// The one address the upload client keeps ready, with when and for what it was obtained.
struct CachedPresignedURL {
    PresignedURLResponse presigned;
    QDateTime cachedAt;
    PresignCacheScope scope;
    TempOSSPresignSource source = TempOSSPresignSource::central;

    // Seconds until the earlier of the upload and download expiries at `at` (fractions kept).
    double remainingLifetime(const QDateTime& at) const;
};

} // namespace CommonAuth
