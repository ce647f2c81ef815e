#include <CommonKit/BundleInfo.h>
#include <TessimarCore/Services/Streaming/StreamingRefineConfig.h>

namespace TessimarCore {

std::optional<QString> StreamingRefineConfig::defaultClientVersion() {
    const QString version = CommonKit::BundleInfo::main().shortVersion;
    if (version.isEmpty())
        return std::nullopt;
    return version;
}

} // namespace TessimarCore
