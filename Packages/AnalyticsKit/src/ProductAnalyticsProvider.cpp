#include <AnalyticsKit/Analytics.h>
#include <AnalyticsKit/HttpProductAnalyticsClient.h>
#include <AnalyticsKit/ProductAnalyticsProvider.h>
#include <CommonKit/LogKit.h>

#include <QStringList>

namespace AnalyticsKit {
namespace {

const CommonKit::LogCategory productAnalyticsProviderLog{QStringLiteral("ProductAnalytics")};

// `["a", "b"]`: the keys in ascending order.
template <typename Map>
QString keyList(const Map& map) {
    QStringList keys = map.keys();
    keys.sort();
    for (QString& key : keys)
        key = QLatin1Char('"') + key + QLatin1Char('"');
    return QLatin1Char('[') + keys.join(QStringLiteral(", ")) + QLatin1Char(']');
}

QVariantMap toVariantMap(const QMap<QString, QString>& map) {
    QVariantMap variants;
    for (auto it = map.constBegin(); it != map.constEnd(); ++it)
        variants.insert(it.key(), it.value());
    return variants;
}

} // namespace

ProductAnalyticsProvider::ProductAnalyticsProvider(QString apiKey, QString host,
                                                   AnalyticsPrivacyPolicy privacyPolicy,
                                                   std::shared_ptr<ProductAnalyticsClient> client)
    : m_apiKey(std::move(apiKey))
    , m_host(std::move(host))
    , m_privacyPolicy(privacyPolicy)
    , m_client(client ? std::move(client) : HttpProductAnalyticsClient::shared()) {}

ProductAnalyticsProvider::~ProductAnalyticsProvider() = default;

QString ProductAnalyticsProvider::name() const {
    return productAnalyticsProviderLog.name;
}

const QStringList& ProductAnalyticsProvider::watchedFeatureFlags() {
    static const QStringList keys{
        QStringLiteral("international_routing_enabled"), QStringLiteral("ios_carplay_skip_built_in_mic"),
        QStringLiteral("min_app_version_ios"),           QStringLiteral("min_app_version_macos"),
        QStringLiteral("recommended_app_version_ios"),   QStringLiteral("recommended_app_version_macos")};
    return keys;
}

void ProductAnalyticsProvider::configure() {
    ProductAnalyticsConfiguration configuration;
    configuration.apiKey = m_apiKey;
    configuration.host = m_host;
    configuration.captureApplicationLifecycleEvents = m_privacyPolicy == AnalyticsPrivacyPolicy::developer;
    configuration.flushAt = 20;
    configuration.flushInterval = std::chrono::seconds(30);
    configuration.preloadFeatureFlags = true;
    m_client->setup(configuration);
    CommonKit::logInfo(QStringLiteral("Product analytics client configured"), productAnalyticsProviderLog);

    m_flagsObserver = std::make_unique<QObject>();
    QObject::connect(m_client.get(), &ProductAnalyticsClient::featureFlagsReceived, m_flagsObserver.get(),
                     [this] {
                         QStringList present;
                         for (const QString& key : watchedFeatureFlags()) {
                             if (m_client->featureFlag(key))
                                 present.append(key);
                         }
                         present.sort();
                         CommonKit::logInfo(QStringLiteral("Feature flags received: %1")
                                                .arg(present.isEmpty() ? QStringLiteral("none")
                                                                       : present.join(QStringLiteral(", "))),
                                            productAnalyticsProviderLog);
                         Analytics::shared().postFeatureFlagsDidUpdate();
                     });
}

void ProductAnalyticsProvider::track(const AnalyticsEvent& event) {
    const std::optional<AnalyticsEvent> sanitized = m_privacyPolicy.sanitizeEvent(event);
    if (!sanitized)
        return;
    m_client->capture(sanitized->name, sanitized->parameters.value_or(QVariantMap()));
}

void ProductAnalyticsProvider::setUserId(const std::optional<QString>& userId) {
    if (!userId) {
        CommonKit::logInfo(QStringLiteral("Resetting the analytics identity because the user id is absent"),
                           productAnalyticsProviderLog);
        resetIdentity();
        return;
    }
    m_identityState.setPlatformUserId(*userId);
    QVariantMap properties = m_identityState.knownUserProperties();
    properties.insert(QStringLiteral("platform_user_id"), *userId);
    // Production drops "platform_user_id" here too: it is no user property key.
    properties = m_privacyPolicy.sanitizeUserPropertyPayload(properties);
    CommonKit::logInfo(QStringLiteral("Identifying the analytics user"), productAnalyticsProviderLog);
    m_client->identify(*userId, properties);
    ensureIdentified(*userId, properties);
}

void ProductAnalyticsProvider::setUserProperty(const std::optional<QString>& value, const QString& name) {
    if (!value)
        return;
    m_identityState.mergeUserProperties({{name, *value}});
    const QMap<QString, QString> allowed = m_privacyPolicy.sanitizeUserProperties({{name, *value}});
    if (allowed.isEmpty())
        return;
    CommonKit::logInfo(QStringLiteral("User property keys set: %1").arg(keyList(allowed)),
                       productAnalyticsProviderLog);
    m_client->setPersonProperties(toVariantMap(allowed));
}

void ProductAnalyticsProvider::setUserProperties(const QMap<QString, QString>& properties) {
    if (properties.isEmpty())
        return;
    m_identityState.mergeUserProperties(toVariantMap(properties));
    const QMap<QString, QString> allowed = m_privacyPolicy.sanitizeUserProperties(properties);
    if (allowed.isEmpty())
        return;
    CommonKit::logInfo(QStringLiteral("User property keys set: %1").arg(keyList(allowed)),
                       productAnalyticsProviderLog);
    m_client->setPersonProperties(toVariantMap(allowed));
}

void ProductAnalyticsProvider::logScreen(const QString& name, const std::optional<QString>& className) {
    const std::optional<AnalyticsEvent> sanitized =
        m_privacyPolicy.sanitizeEvent(AnalyticsEvent::screenView(name, className));
    if (!sanitized)
        return;
    m_client->screen(name, sanitized->parameters.value_or(QVariantMap()));
}

void ProductAnalyticsProvider::reset() {
    resetIdentity();
}

std::optional<QVariant> ProductAnalyticsProvider::featureFlag(const QString& key) {
    std::optional<QVariant> value = m_client->featureFlag(key);
    CommonKit::logDebug(QStringLiteral("Feature flag %1 is %2")
                            .arg(key, value ? QStringLiteral("present") : QStringLiteral("missing")),
                        productAnalyticsProviderLog);
    return value;
}

bool ProductAnalyticsProvider::isFeatureEnabled(const QString& key) {
    return m_client->isFeatureEnabled(key);
}

void ProductAnalyticsProvider::reloadFeatureFlags() {
    m_client->reloadFeatureFlags();
}

void ProductAnalyticsProvider::reloadFeatureFlags(std::function<void()> completion) {
    m_client->reloadFeatureFlags(std::move(completion));
}

void ProductAnalyticsProvider::setPersonPropertiesForFlags(const QVariantMap& properties) {
    const QVariantMap sanitized = m_privacyPolicy.sanitizeFlagProperties(properties);
    m_identityState.mergeFlagProperties(sanitized);
    if (sanitized.isEmpty())
        return;
    CommonKit::logInfo(QStringLiteral("Flag person property keys set: %1").arg(keyList(sanitized)),
                       productAnalyticsProviderLog);
    m_client->setPersonPropertiesForFlags(sanitized);
}

std::optional<QString> ProductAnalyticsProvider::distinctId() const {
    return m_client->distinctId();
}

bool ProductAnalyticsProvider::isIdentified() const {
    return m_client->distinctId() != m_client->anonymousId();
}

void ProductAnalyticsProvider::registerSuperProperties(const QVariantMap& properties) {
    m_identityState.mergeSuperProperties(properties);
    const QVariantMap sanitized = m_privacyPolicy.sanitizeSuperProperties(properties);
    if (sanitized.isEmpty())
        return;
    m_client->registerSuperProperties(sanitized);
    CommonKit::logInfo(QStringLiteral("Super property keys registered: %1").arg(keyList(sanitized)),
                       productAnalyticsProviderLog);
}

void ProductAnalyticsProvider::resetIdentity() {
    m_client->reset();
    m_identityState.clearIdentityScopedProperties();
    restoreRegisteredSuperProperties();
    m_client->resetPersonPropertiesForFlags(false);
}

void ProductAnalyticsProvider::restoreRegisteredSuperProperties() {
    const QVariantMap registered = m_identityState.registeredSuperProperties();
    if (registered.isEmpty())
        return;
    const QVariantMap sanitized = m_privacyPolicy.sanitizeSuperProperties(registered);
    if (sanitized.isEmpty())
        return;
    m_client->registerSuperProperties(sanitized);
    CommonKit::logInfo(
        QStringLiteral("Super property keys restored after an identity reset: %1").arg(keyList(sanitized)),
        productAnalyticsProviderLog);
}

void ProductAnalyticsProvider::restoreFlagProperties(const QString& userId) {
    QVariantMap properties = m_identityState.knownFlagProperties();
    properties.insert(QStringLiteral("platform_user_id"), userId);
    properties = m_privacyPolicy.sanitizeFlagProperties(properties);
    if (properties.isEmpty())
        return;
    m_client->setPersonPropertiesForFlags(properties);
    CommonKit::logInfo(QStringLiteral("Flag person property keys restored after an identity reset: %1")
                           .arg(keyList(properties)),
                       productAnalyticsProviderLog);
}

void ProductAnalyticsProvider::ensureIdentified(const QString& userId, const QVariantMap& properties) {
    if (m_client->distinctId() == userId) {
        CommonKit::logInfo(QStringLiteral("Analytics identify confirmed"), productAnalyticsProviderLog);
        return;
    }
    CommonKit::logWarning(
        QStringLiteral("Analytics identify did not switch the identity; resetting the stale "
                       "identity and identifying again"),
        productAnalyticsProviderLog);
    m_client->reset();
    restoreRegisteredSuperProperties();
    m_client->identify(userId, properties);
    restoreFlagProperties(userId);
    if (m_client->distinctId() != userId) {
        CommonKit::logError(QStringLiteral("Analytics identify repair failed"), productAnalyticsProviderLog);
        return;
    }
    CommonKit::logInfo(QStringLiteral("Analytics identify repaired"), productAnalyticsProviderLog);
}

} // namespace AnalyticsKit
