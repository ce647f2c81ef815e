#pragma once

#include <AnalyticsKit/AnalyticsPrivacyPolicy.h>
#include <AnalyticsKit/AnalyticsProvider.h>
#include <AnalyticsKit/ProductAnalyticsClient.h>
#include <AnalyticsKit/ProductAnalyticsIdentityState.h>

#include <memory>

namespace AnalyticsKit {

// The production back end of the analytics facade: forwards events, screens, identity, person and super
// properties and flag questions to the product-analytics client, each through its privacy policy first.
// It remembers what it registered so that super properties and flag properties come back after the
// client's identity resets, and repairs an identify call that did not switch the client's identity.
// Safe from any thread.
class ProductAnalyticsProvider : public AnalyticsProvider {
public:
    // Talks to nobody until configure(). Without a client the process-wide HTTP client is used.
    ProductAnalyticsProvider(QString apiKey, QString host, AnalyticsPrivacyPolicy privacyPolicy,
                             std::shared_ptr<ProductAnalyticsClient> client = {});
    ~ProductAnalyticsProvider() override;

    QString name() const override;
    void configure() override;
    void track(const AnalyticsEvent& event) override;
    void setUserId(const std::optional<QString>& userId) override;
    void setUserProperty(const std::optional<QString>& value, const QString& name) override;
    void setUserProperties(const QMap<QString, QString>& properties) override;
    void logScreen(const QString& name, const std::optional<QString>& className) override;
    void reset() override;
    std::optional<QVariant> featureFlag(const QString& key) override;
    bool isFeatureEnabled(const QString& key) override;
    void reloadFeatureFlags() override;
    void reloadFeatureFlags(std::function<void()> completion) override;
    void setPersonPropertiesForFlags(const QVariantMap& properties) override;
    std::optional<QString> distinctId() const override;
    bool isIdentified() const override;

    // Properties the client adds to every later event; restored after every identity reset.
    void registerSuperProperties(const QVariantMap& properties);

    AnalyticsPrivacyPolicy privacyPolicy() const { return m_privacyPolicy; }
    const ProductAnalyticsIdentityState& identityState() const { return m_identityState; }

    // The flags whose arrival is logged when the client receives flags.
    static const QStringList& watchedFeatureFlags();

private:
    void resetIdentity();
    void restoreRegisteredSuperProperties();
    void restoreFlagProperties(const QString& userId);
    void ensureIdentified(const QString& userId, const QVariantMap& properties);

    const QString m_apiKey;
    const QString m_host;
    const AnalyticsPrivacyPolicy m_privacyPolicy;
    const std::shared_ptr<ProductAnalyticsClient> m_client;
    ProductAnalyticsIdentityState m_identityState;
    // Receives the client's flag notices on the main thread for as long as the back end lives.
    std::unique_ptr<QObject> m_flagsObserver;
};

} // namespace AnalyticsKit
