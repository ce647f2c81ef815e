#pragma once

#include <Services/KeyDetectionSessionSnapshot.h>
#include <mutex>

namespace OrvoKeyboardHelper {

// The key-detection snapshot as the event tap's thread reads it: every reader and writer takes `lock`,
// copies or assigns `snapshot` and lets go, holding the lock for that copy only.
struct KeyDetectionSnapshotStore {
    std::mutex lock;
    KeyDetectionSessionSnapshot snapshot;
};

} // namespace OrvoKeyboardHelper
