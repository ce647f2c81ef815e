#pragma once

#include <QString>

#include <optional>

namespace CommonKit {

// Why a disk takes no more writes, which no retry mends until the user makes room or remounts it: it is
// full (or the user's quota is used up), or it is mounted read-only.
enum class StorageFault { full, readOnly };

// ENOSPC and EDQUOT are `full`, EROFS is `readOnly`; any other error is no storage fault.
std::optional<StorageFault> storageFaultOfSystemError(int error);

// Whether `folder` takes a new file now: writes one byte into a probe file there, flushes it and removes
// it again. Nothing when it does, or when it fails for another reason than a storage fault.
std::optional<StorageFault> probeStorageFault(const QString& folder);

} // namespace CommonKit
