#pragma once

#include <QList>
#include <QString>

#include <optional>

namespace CommonAuth {

// The regional side of temporary object storage: devices in China, and everywhere else.
enum class StorageRegion { cn, global };

QString storageRegionRawValue(StorageRegion region);
std::optional<StorageRegion> storageRegionFromRawValue(const QString& rawValue);
QList<StorageRegion> allStorageRegions();

// The rule that decides without any network: `cn` when the lower-cased locale identifier contains "cn"
// or "hans", or the language code is "zh"; else `global`.
StorageRegion storageRegionForLocale(const QString& identifier, const QString& languageCode);
// The rule for the system locale, read afresh at every call.
StorageRegion defaultStorageRegion();

} // namespace CommonAuth
