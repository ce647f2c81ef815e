#include <CommonKit/BundleInfo.h>
#include <CommonKit/PrivateFiles.h>
#include <Shared/Config/AppConfig.h>

#include <QCoreApplication>
#include <QFileInfo>
#include <QStandardPaths>

#include <mutex>

// Identity, variant, shared defaults and store locations.

namespace OrvoKeyboard {
namespace {

// A key of the information dictionary counts only when present and text; an empty text counts as set.
std::optional<QString> infoString(const char* key) {
    const QVariant value = CommonKit::BundleInfo::main().infoDictionary.value(QLatin1String(key));
    if (value.typeId() != QMetaType::QString)
        return std::nullopt;
    return value.toString();
}

QString removingAll(QString text, std::initializer_list<const char*> suffixes) {
    for (const char* suffix : suffixes)
        text.remove(QLatin1String(suffix));
    return text;
}

QString appProductName() {
    if (auto name = infoString("AppProductName"))
        return *name;
    if (AppConfig::isAlpha())
        return QStringLiteral("OrvoKeyboard.α");
    if (AppConfig::isBeta())
        return QStringLiteral("OrvoKeyboard Beta");
    return QStringLiteral("OrvoKeyboard");
}

QString helperProductNameInternal() {
    return infoString("HelperProductName").value_or(QStringLiteral("OrvoKeyboardHelper"));
}

// No code-signing services or store receipts exist on this platform, so only the build's own channel key
// can say "official".
AppConfig::DistributionChannel detectDistributionChannel() {
    if (infoString("OrvoDistributionChannel") == QStringLiteral("official"))
        return AppConfig::DistributionChannel::official;
    return AppConfig::DistributionChannel::unknown;
}

struct SharedDefaultsState {
    std::mutex lock;
    std::shared_ptr<CommonSettings::UserDefaults> cached;
    bool hasSynchronizedInProcess = false;
};

SharedDefaultsState& sharedDefaultsState() {
    static SharedDefaultsState state;
    return state;
}

} // namespace

QString AppConfig::rawValue(DistributionChannel channel) {
    switch (channel) {
    case DistributionChannel::simulator:
        return QStringLiteral("simulator");
    case DistributionChannel::debug:
        return QStringLiteral("debug");
    case DistributionChannel::testFlight:
        return QStringLiteral("testflight");
    case DistributionChannel::appStore:
        return QStringLiteral("appstore");
    case DistributionChannel::official:
        return QStringLiteral("official");
    case DistributionChannel::unknown:
        return QStringLiteral("unknown");
    }
    return QStringLiteral("unknown");
}

std::optional<AppConfig::DistributionChannel>
AppConfig::distributionChannelFromRawValue(const QString& rawValue) {
    for (auto channel :
         {DistributionChannel::simulator, DistributionChannel::debug, DistributionChannel::testFlight,
          DistributionChannel::appStore, DistributionChannel::official, DistributionChannel::unknown}) {
        if (AppConfig::rawValue(channel) == rawValue)
            return channel;
    }
    return std::nullopt;
}

QString AppConfig::fallbackBundleId() {
    return QStringLiteral("org.orvokeyboard.OrvoKeyboard");
}

QString AppConfig::variant() {
    return infoString("AppVariant").value_or(QStringLiteral("production"));
}

bool AppConfig::isAlpha() {
    return variant() == QLatin1String("alpha");
}

bool AppConfig::isBeta() {
    return variant() == QLatin1String("beta");
}

bool AppConfig::isPiPModeEnabled() {
    return !isBeta();
}

QString AppConfig::environmentName() {
    QString name = variant();
    if (!name.isEmpty())
        name.replace(0, 1, name.at(0).toUpper());
    return name;
}

QString AppConfig::bundleId() {
    const auto& identifier = CommonKit::BundleInfo::main().identifier;
    if (identifier && !identifier->isEmpty())
        return *identifier;
    return fallbackBundleId();
}

QString AppConfig::mainAppBundleId() {
    return removingAll(bundleId(), {".menubar", ".keyboard"});
}

QString AppConfig::baseBundleId() {
    return removingAll(bundleId(), {".menubar", ".keyboard", ".alpha"});
}

QString AppConfig::menuBarHelperBundleId() {
    return mainAppBundleId() + QStringLiteral(".menubar");
}

QString AppConfig::appGroupId() {
    if (auto group = infoString("AppGroupIdentifier"))
        return *group;
    return QStringLiteral("group.") + baseBundleId() + (isAlpha() ? QStringLiteral(".alpha") : QString());
}

QString AppConfig::cloudKitContainerId() {
    return QStringLiteral("iCloud.") + baseBundleId();
}

std::optional<QString> AppConfig::keychainAccessGroup() {
    auto group = infoString("KeychainAccessGroup");
    if (!group)
        qFatal("KeychainAccessGroup missing from Info.plist. Check keychain-access-groups entitlement.");
    return group;
}

QString AppConfig::urlScheme() {
    return infoString("AppURLScheme").value_or(QStringLiteral("orvokeyboard"));
}

QString AppConfig::productNameBase() {
    //: The product's name ("app.name").
    return QCoreApplication::translate("OrvoKeyboard", "OrvoKeyboard", "app.name");
}

QString AppConfig::productName() {
    if (auto name = infoString("AppDisplayName"))
        return *name;
    if (isAlpha())
        return productNameBase() + QStringLiteral(".α");
    if (isBeta())
        return productNameBase() + QStringLiteral(" Beta");
    return productNameBase();
}

QString AppConfig::keyboardProductName() {
    return infoString("AppDisplayName").value_or(QStringLiteral("OrvoKeyboard")) +
           QStringLiteral(" Keyboard");
}

QString AppConfig::mainAppExecutableName() {
    return appProductName();
}

QString AppConfig::mainAppBundleName() {
    return appProductName() + QStringLiteral(".app");
}

QString AppConfig::helperProductName() {
    return infoString("HelperDisplayName").value_or(QStringLiteral("OrvoKeyboardHelper"));
}

QString AppConfig::helperExecutableName() {
    return helperProductNameInternal();
}

QString AppConfig::helperBundleName() {
    return helperProductNameInternal() + QStringLiteral(".app");
}

AppConfig::DistributionChannel AppConfig::distributionChannel() {
    static const DistributionChannel channel = detectDistributionChannel();
    return channel;
}

std::shared_ptr<CommonSettings::UserDefaults> AppConfig::standardDefaults() {
    // The standard defaults live as long as the process; the pointer does not own them.
    return std::shared_ptr<CommonSettings::UserDefaults>(std::shared_ptr<void>(),
                                                         &CommonSettings::UserDefaults::standard());
}

std::shared_ptr<CommonSettings::UserDefaults> AppConfig::sharedDefaults() {
    SharedDefaultsState& state = sharedDefaultsState();
    std::lock_guard lock(state.lock);
    if (state.cached)
        return state.cached;
    if (auto suite = CommonSettings::UserDefaults::suite(appGroupId())) {
        state.cached = suite;
        return suite;
    }
    return standardDefaults();
}

std::shared_ptr<CommonSettings::UserDefaults> AppConfig::freshSharedDefaults() {
    if (auto suite = CommonSettings::UserDefaults::suite(appGroupId()))
        return suite;
    return standardDefaults();
}

std::shared_ptr<CommonSettings::UserDefaults> AppConfig::synchronizeSharedDefaults(const QString&) {
    auto defaults = sharedDefaults();
    {
        std::lock_guard lock(sharedDefaultsState().lock);
        sharedDefaultsState().hasSynchronizedInProcess = true;
    }
    defaults->synchronize();
    return defaults;
}

std::shared_ptr<CommonSettings::UserDefaults>
AppConfig::synchronizeSharedDefaultsIfNeeded(const QString& reason) {
    {
        std::lock_guard lock(sharedDefaultsState().lock);
        if (sharedDefaultsState().hasSynchronizedInProcess)
            return sharedDefaults();
    }
    return synchronizeSharedDefaults(reason);
}

QString AppConfig::sharedDatabaseURL() {
    const QString dataFolder = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    if (dataFolder.isEmpty())
        qFatal("Application Support directory not found");
    const QString storageFolder = dataFolder + QLatin1Char('/') + storageBundleId();
    const QString databaseFolder = storageFolder + QStringLiteral("/Database");
    // A failure shows when the store is opened.
    if (CommonKit::PrivateFiles::ensurePrivateDirectory(databaseFolder))
        CommonKit::PrivateFiles::restrictToOwner(storageFolder);
    return databaseFolder + QStringLiteral("/OrvoKeyboard.sqlite");
}

QString AppConfig::packageCacheDatabaseURL() {
    return QFileInfo(sharedDatabaseURL()).absolutePath() + QStringLiteral("/PackageCache.sqlite");
}

} // namespace OrvoKeyboard
