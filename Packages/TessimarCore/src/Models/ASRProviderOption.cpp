#include "RawValueLookup.h"

#include <TessimarCore/Models/ASRProviderOption.h>

#include <mutex>

namespace TessimarCore {
namespace {

struct SharedStore {
    std::mutex lock;
    std::shared_ptr<CommonSettings::UserDefaults> defaults;
};

SharedStore& sharedStore() {
    static SharedStore store;
    return store;
}

} // namespace

const std::array<ASRProviderOption, 3>& ASRProviderOption::allCases() {
    static const std::array<ASRProviderOption, 3> cases{automatic, asrA, asrB};
    return cases;
}

std::optional<ASRProviderOption> ASRProviderOption::fromRawValue(const QString& rawValue) {
    return detail::fromRawValue<ASRProviderOption>(rawValue);
}

QString ASRProviderOption::analyticsId(const QString& identifier) {
    return detail::analyticsId<ASRProviderOption>(identifier);
}

QString ASRProviderOption::rawValue() const {
    switch (m_value) {
    case automatic:
        return QStringLiteral("asr-auto");
    case asrA:
        return QStringLiteral("asr-a");
    case asrB:
        return QStringLiteral("asr-b");
    }
    return {};
}

QString ASRProviderOption::displayName() const {
    switch (m_value) {
    case automatic:
        return QStringLiteral("Backend Default");
    case asrA:
        return QStringLiteral("ASR A");
    case asrB:
        return QStringLiteral("ASR B");
    }
    return {};
}

std::shared_ptr<CommonSettings::UserDefaults> ASRProviderOption::sharedUserDefaults() {
    std::lock_guard lock(sharedStore().lock);
    if (!sharedStore().defaults) {
        // The standard store lives for the whole process; nothing to release.
        sharedStore().defaults = std::shared_ptr<CommonSettings::UserDefaults>(
            &CommonSettings::UserDefaults::standard(), [](auto*) {});
    }
    return sharedStore().defaults;
}

void ASRProviderOption::setSharedUserDefaults(std::shared_ptr<CommonSettings::UserDefaults> defaults) {
    if (!defaults)
        return;
    std::lock_guard lock(sharedStore().lock);
    sharedStore().defaults = std::move(defaults);
}

void ASRProviderOption::configureSharedDefaults(const QString& suiteName) {
    setSharedUserDefaults(CommonSettings::UserDefaults::suite(suiteName));
}

} // namespace TessimarCore
