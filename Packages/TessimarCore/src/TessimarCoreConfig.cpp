#include <CommonSettings/UserDefaults.h>
#include <TessimarCore/TessimarCoreConfig.h>

#include <mutex>

namespace TessimarCore {
namespace {

std::mutex configLock;
std::optional<QString> configuredAppGroupId;

} // namespace

void TessimarCoreConfig::configure(const QString& appGroupId) {
    setAppGroupId(appGroupId);
}

std::optional<QString> TessimarCoreConfig::appGroupId() {
    std::lock_guard lock(configLock);
    return configuredAppGroupId;
}

void TessimarCoreConfig::setAppGroupId(std::optional<QString> appGroupId) {
    std::lock_guard lock(configLock);
    configuredAppGroupId = std::move(appGroupId);
}

std::shared_ptr<CommonSettings::UserDefaults> TessimarCoreConfig::standardDefaults() {
    return std::shared_ptr<CommonSettings::UserDefaults>(&CommonSettings::UserDefaults::standard(),
                                                         [](CommonSettings::UserDefaults*) {});
}

std::shared_ptr<CommonSettings::UserDefaults> TessimarCoreConfig::suiteOrStandard(const QString& name) {
    if (auto suite = CommonSettings::UserDefaults::suite(name))
        return suite;
    return standardDefaults();
}

std::shared_ptr<CommonSettings::UserDefaults> TessimarCoreConfig::defaults() {
    if (const auto group = appGroupId())
        return suiteOrStandard(*group);
    return standardDefaults();
}

} // namespace TessimarCore
