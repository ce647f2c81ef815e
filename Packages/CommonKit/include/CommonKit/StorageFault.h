#pragma once

#include <QString>

#include <optional>

namespace CommonKit {

// Why a disk takes no more writes, which no retry mends until the user makes room, remounts it or gives
// themselves the right to write there: it is full (or the user's quota is used up), it is mounted
// read-only, or the folder is one the user may not write in.
enum class StorageFault { full, readOnly, denied };

// ENOSPC and EDQUOT are `full`, EROFS is `readOnly`, EACCES and EPERM are `denied`; any other error is no
// storage fault.
std::optional<StorageFault> storageFaultOfSystemError(int error);
// "full", "read_only" or "denied", for the logs.
QString storageFaultName(StorageFault fault);

// Whether `folder` takes a new file now: writes one byte into a probe file there, flushes it and removes
// it again. Nothing when it does, or when it fails for another reason than a storage fault. A folder that
// does not exist yet is probed in the nearest one on the way that does, where making it would fail.
std::optional<StorageFault> probeStorageFault(const QString& folder);

} // namespace CommonKit
