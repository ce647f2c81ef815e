#include <CommonKit/BundleInfo.h>

#include <mutex>

namespace CommonKit {
namespace {
std::mutex& bundleMutex() {
    static std::mutex mutex;
    return mutex;
}
BundleInfo& storage() {
    static BundleInfo info;
    return info;
}
} // namespace

const BundleInfo& BundleInfo::main() {
    std::lock_guard lock(bundleMutex());
    return storage();
}

void BundleInfo::setMain(BundleInfo info) {
    std::lock_guard lock(bundleMutex());
    storage() = std::move(info);
}

} // namespace CommonKit
