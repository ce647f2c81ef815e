#include <AnalyticsKit/AcquisitionObservation.h>
#include <AnalyticsKit/Analytics.h>
#include <CommonKit/BundleInfo.h>
#include <Shared/Analytics/AnalyticsStartup.h>
#include <Shared/Config/AppConfig.h>
#include <Shared/Config/InternationalRouting.h>
#include <TessimarCore/Models/StreamingASROption.h>
#include <TestSupport/TestMain.h>

Q_DECLARE_METATYPE(std::optional<QString>)

using namespace OrvoKeyboard;

namespace {

// Records what the start-up hands to the analytics client; the client's own traffic is tested with it.
class RecordingClient : public AnalyticsKit::ProductAnalyticsClient {
public:
    void setup(const AnalyticsKit::ProductAnalyticsConfiguration& configuration) override {
        setUp = configuration;
    }
    void capture(const QString& event, const QVariantMap&) override { captured.append(event); }
    void screen(const QString&, const QVariantMap&) override {}
    void identify(const QString&, const QVariantMap&) override {}
    void reset() override {}
    void registerSuperProperties(const QVariantMap& properties) override {
        superProperties.insert(properties);
    }
    void setPersonProperties(const QVariantMap& properties) override { personProperties.append(properties); }
    void setPersonPropertiesForFlags(const QVariantMap&, bool) override {}
    void resetPersonPropertiesForFlags(bool) override {}
    QString distinctId() const override { return QStringLiteral("anonymous"); }
    QString anonymousId() const override { return QStringLiteral("anonymous"); }
    std::optional<QVariant> featureFlag(const QString& key) const override {
        return flags.contains(key) ? std::optional<QVariant>(flags.value(key)) : std::nullopt;
    }
    bool isFeatureEnabled(const QString& key) const override { return flags.value(key).toBool(); }
    void reloadFeatureFlags(std::function<void()> completion) override {
        if (completion)
            completion();
    }

    std::optional<AnalyticsKit::ProductAnalyticsConfiguration> setUp;
    QStringList captured;
    QVariantMap superProperties;
    QList<QVariantMap> personProperties;
    QVariantMap flags;
};

void setBundle(const QString& variant, const QString& version = QStringLiteral("2.1.0"),
               const std::optional<QString>& identifier = QStringLiteral("app.orvokeyboard")) {
    CommonKit::BundleInfo info;
    info.identifier = identifier;
    info.shortVersion = version;
    info.buildNumber = version.isEmpty() ? QString() : QStringLiteral("42");
    info.infoDictionary = {
        {QStringLiteral("AppVariant"), variant},
        {QStringLiteral("OrvoProductAnalyticsKey"), QStringLiteral("project-key")},
        {QStringLiteral("OrvoProductAnalyticsHost"), QStringLiteral("https://analytics.example.org")},
        {QStringLiteral("OrvoCrashReportAddress"), QStringLiteral("https://reports.example.org/1")}};
    CommonKit::BundleInfo::setMain(info);
}

const QString switchKey = QStringLiteral("OrvoKeyboard.analyticsEnabled");

} // namespace

class tst_AnalyticsStartup : public QObject {
    Q_OBJECT

    std::shared_ptr<RecordingClient> client;

private Q_SLOTS:
    void init() {
        client = std::make_shared<RecordingClient>();
        setBundle(QStringLiteral("production"));
        AppConfig::standardDefaults()->removeObject(switchKey);
        AppConfig::standardDefaults()->removeObject(
            QLatin1String(AnalyticsKit::AcquisitionObservation::firstObservedOpenKey));
    }

    void cleanup() { AnalyticsKit::Analytics::shared().configure({}); }

    void mainProgram() {
        AnalyticsStartup::configureAnalytics(AnalyticsStartup::Program::mainApplication, client);
        QVERIFY(client->setUp);
        QCOMPARE(client->setUp->apiKey, QStringLiteral("project-key"));
        QCOMPARE(client->setUp->host, QStringLiteral("https://analytics.example.org"));
        QVERIFY(!client->setUp->captureApplicationLifecycleEvents);
        QCOMPARE(client->superProperties,
                 (QVariantMap{{QStringLiteral("platform"), QStringLiteral("macos")},
                              {QStringLiteral("distribution_channel"), QStringLiteral("unknown")}}));
        QCOMPARE(client->captured, QStringList{QStringLiteral("app_first_open")});
        QCOMPARE(client->personProperties,
                 (QList<QVariantMap>{{{QStringLiteral("platform"), QStringLiteral("macos")},
                                      {QStringLiteral("app_variant"), QStringLiteral("production")},
                                      {QStringLiteral("distribution_channel"), QStringLiteral("unknown")},
                                      {QStringLiteral("app_version"), QStringLiteral("2.1.0")}}}));

        // The next launch does not report the first open again.
        auto next = std::make_shared<RecordingClient>();
        AnalyticsStartup::configureAnalytics(AnalyticsStartup::Program::mainApplication, next);
        QVERIFY(next->captured.isEmpty());
    }

    void firstOpenIsNotReportedUnderUnitTests() {
        qputenv("ORVO_UNIT_TEST", "1");
        AnalyticsStartup::configureAnalytics(AnalyticsStartup::Program::mainApplication, client);
        qunsetenv("ORVO_UNIT_TEST");
        QVERIFY(client->captured.isEmpty());
    }

    void helper() {
        setBundle(QStringLiteral("alpha"), QString());
        AnalyticsStartup::configureAnalytics(AnalyticsStartup::Program::helper, client);
        QVERIFY(client->setUp->captureApplicationLifecycleEvents);
        QCOMPARE(client->superProperties,
                 (QVariantMap{{QStringLiteral("platform"), QStringLiteral("macos")}}));
        QVERIFY(client->captured.isEmpty());
        // One property at a time, in order.
        QCOMPARE(client->personProperties,
                 (QList<QVariantMap>{{{QStringLiteral("platform"), QStringLiteral("macos")}},
                                     {{QStringLiteral("app_variant"), QStringLiteral("alpha")}},
                                     {{QStringLiteral("distribution_channel"), QStringLiteral("unknown")}},
                                     {{QStringLiteral("app_version"), QStringLiteral("unknown")}}}));
    }

    void optOut_data() {
        QTest::addColumn<QVariant>("stored");
        QTest::addColumn<bool>("enabled");
        QTest::newRow("nothing stored") << QVariant() << true;
        QTest::newRow("switched off") << QVariant(false) << false;
        QTest::newRow("switched on") << QVariant(true) << true;
        QTest::newRow("text is no switch") << QVariant(QStringLiteral("false")) << true;
    }

    void optOut() {
        QFETCH(QVariant, stored);
        QFETCH(bool, enabled);
        AppConfig::standardDefaults()->set(stored, switchKey);
        AnalyticsStartup::configureAnalytics(AnalyticsStartup::Program::mainApplication, client);
        QCOMPARE(AnalyticsKit::Analytics::shared().isAnalyticsEnabled(), enabled);
        QCOMPARE(client->personProperties.isEmpty(), !enabled);
        QCOMPARE(client->superProperties.isEmpty(), !enabled);
        // The first-open marker is consumed either way.
        QVERIFY(AppConfig::standardDefaults()->boolValue(
            QLatin1String(AnalyticsKit::AcquisitionObservation::firstObservedOpenKey)));
        AnalyticsKit::Analytics::shared().setEnabled(true);
    }

    void internationalRoutingFollowsTheFlag_data() {
        QTest::addColumn<QVariant>("flag");
        QTest::addColumn<bool>("enabled");
        QTest::newRow("missing") << QVariant() << false;
        QTest::newRow("on") << QVariant(true) << true;
        QTest::newRow("off") << QVariant(false) << false;
        QTest::newRow("text") << QVariant(QStringLiteral("true")) << false;
    }

    void internationalRoutingFollowsTheFlag() {
        QFETCH(QVariant, flag);
        QFETCH(bool, enabled);
        if (flag.isValid())
            client->flags.insert(InternationalRouting::featureFlagKey, flag);
        AnalyticsStartup::configureAnalytics(AnalyticsStartup::Program::helper, client);
        QCOMPARE(InternationalRouting::isEnabled(), enabled);
        QCOMPARE(TessimarCore::StreamingASROption::baseURL(),
                 enabled ? TessimarCore::StreamingASROption::edgeBaseURL()
                         : TessimarCore::StreamingASROption::standardBaseURL());
    }

    void crashReporterConfiguration_data() {
        QTest::addColumn<QString>("variant");
        QTest::addColumn<QString>("version");
        QTest::addColumn<std::optional<QString>>("identifier");
        QTest::addColumn<QString>("release");
        QTest::addColumn<bool>("production");
        QTest::newRow("official build")
            << "production"
            << "2.1.0" << std::optional<QString>(QStringLiteral("app.orvokeyboard"))
            << "app.orvokeyboard@2.1.0+42" << true;
        QTest::newRow("alpha without identity")
            << "alpha"
            << "" << std::optional<QString>() << "unknown@0.0.0+1" << false;
    }

    void crashReporterConfiguration() {
        QFETCH(QString, variant);
        QFETCH(QString, version);
        QFETCH(std::optional<QString>, identifier);
        QFETCH(QString, release);
        QFETCH(bool, production);
        setBundle(variant, version, identifier);
        const AnalyticsKit::CrashReporter::Configuration configuration =
            AnalyticsStartup::crashReporterConfiguration();
        QCOMPARE(configuration.dsn, QStringLiteral("https://reports.example.org/1"));
        QCOMPARE(configuration.release, release);
        QCOMPARE(configuration.environment, variant);
        QCOMPARE(configuration.platform, QStringLiteral("macos"));
        QCOMPARE(configuration.buildType, QStringLiteral("unknown"));
        QCOMPARE(configuration.privacyPolicy == AnalyticsKit::AnalyticsPrivacyPolicy::production, production);
    }
};

ORVO_TEST_MAIN(tst_AnalyticsStartup)
#include "tst_AnalyticsStartup.moc"
