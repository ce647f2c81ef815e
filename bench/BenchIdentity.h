#pragma once

#include <CommonKit/BundleInfo.h>

#include <QString>
#include <QVariantMap>

// A program identity of the benchmark's own, `identifier`, whose keyring items share the benchmarks' access
// group; `info` adds the build settings it needs.
inline void useBenchIdentity(const QString& identifier, QVariantMap info = {}) {
    info.insert(QStringLiteral("KeychainAccessGroup"), QStringLiteral("org.orvokeyboard.bench"));
    CommonKit::BundleInfo::setMain({identifier, QStringLiteral("1.0.0"), QStringLiteral("1"), info});
}
