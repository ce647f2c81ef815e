#pragma once

#include <QString>
#include <QVariantMap>

#include <optional>

namespace CommonKit {

// What the running program knows about itself: its identifier, version, build and the build-time keys
// of its information dictionary ("AppVariant", "KeychainAccessGroup", ...). Each program sets it once at
// the top of main(); until then it is empty.
struct BundleInfo {
    std::optional<QString> identifier;
    QString shortVersion;
    QString buildNumber;
    QVariantMap infoDictionary;

    static const BundleInfo& main();
    static void setMain(BundleInfo info);
};

} // namespace CommonKit
