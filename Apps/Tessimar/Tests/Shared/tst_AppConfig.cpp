#include "StoreTestSupport.h"

#include <CommonKit/BundleInfo.h>
#include <Shared/Analytics/AnalyticsStartup.h>
#include <Shared/Config/AppConfig.h>
#include <Shared/Config/AppRuntime.h>
#include <Shared/Config/FullKeyboardNumericLayout.h>
#include <Shared/Config/InternationalRouting.h>
#include <Shared/Config/KeyboardDefaultInputMode.h>
#include <Shared/Config/ProgramBundleInfo.h>
#include <TestSupport/TestMain.h>

#include <QFileInfo>

using namespace OrvoKeyboard;

Q_DECLARE_METATYPE(OrvoKeyboard::ProgramBundleInfo::Program)

namespace {

void setBundle(std::optional<QString> identifier, QVariantMap info = {}) {
    info.insert(QStringLiteral("KeychainAccessGroup"), QStringLiteral("org.orvokeyboard.shared"));
    CommonKit::BundleInfo::setMain({identifier, QStringLiteral("1.4.0"), QStringLiteral("120"), info});
}

} // namespace

class tst_AppConfig : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init() { setBundle(QStringLiteral("org.example.dictate")); }

    void helperAndMainShareTheirIdentity() {
        setBundle(QStringLiteral("org.example.dictate.menubar"));
        const QStringList helper{AppConfig::mainAppBundleId(),   AppConfig::notificationPrefix(),
                                 AppConfig::storageBundleId(),   AppConfig::appGroupId(),
                                 AppConfig::sharedDatabaseURL(), AppConfig::menuBarHelperBundleId()};
        setBundle(QStringLiteral("org.example.dictate"));
        const QStringList main{AppConfig::mainAppBundleId(),   AppConfig::notificationPrefix(),
                               AppConfig::storageBundleId(),   AppConfig::appGroupId(),
                               AppConfig::sharedDatabaseURL(), AppConfig::menuBarHelperBundleId()};
        QCOMPARE(helper, main);
        QCOMPARE(AppConfig::menuBarHelperBundleId(), QStringLiteral("org.example.dictate.menubar"));
        QCOMPARE(AppConfig::appGroupId(), QStringLiteral("group.org.example.dictate"));
    }

    void alphaIdentifiers() {
        setBundle(QStringLiteral("org.example.dictate.alpha"),
                  {{QStringLiteral("AppVariant"), QStringLiteral("alpha")}});
        QCOMPARE(AppConfig::mainAppBundleId(), QStringLiteral("org.example.dictate.alpha"));
        QCOMPARE(AppConfig::baseBundleId(), QStringLiteral("org.example.dictate"));
        QCOMPARE(AppConfig::appGroupId(), QStringLiteral("group.org.example.dictate.alpha"));
        QCOMPARE(AppConfig::cloudKitContainerId(), QStringLiteral("iCloud.org.example.dictate"));
        QCOMPARE(AppConfig::productName(), AppConfig::productNameBase() + QStringLiteral(".α"));
        QVERIFY(AppConfig::isDeveloperDiagnosticsBuild());
    }

    void missingIdentifierUsesTheFallback() {
        setBundle(std::nullopt);
        QCOMPARE(AppConfig::bundleId(), AppConfig::fallbackBundleId());
        QCOMPARE(AppConfig::menuBarHelperBundleId(),
                 AppConfig::fallbackBundleId() + QStringLiteral(".menubar"));
    }

    void variants_data() {
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<QString>("variant");
        QTest::addColumn<QString>("environment");
        QTest::addColumn<bool>("beta");
        QTest::addColumn<bool>("pip");
        QTest::addColumn<QString>("appProduct");
        QTest::newRow("absent") << QVariant() << "production"
                                << "Production" << false << true << "OrvoKeyboard";
        QTest::newRow("a number") << QVariant(3) << "production"
                                  << "Production" << false << true << "OrvoKeyboard";
        QTest::newRow("empty") << QVariant(QString()) << ""
                               << "" << false << true << "OrvoKeyboard";
        QTest::newRow("staging") << QVariant("staging") << "staging"
                                 << "Staging" << false << true << "OrvoKeyboard";
        QTest::newRow("beta") << QVariant("beta") << "beta"
                              << "Beta" << true << false << "OrvoKeyboard Beta";
    }
    void variants() {
        QFETCH(QVariant, value);
        QFETCH(QString, variant);
        QVariantMap info;
        if (value.isValid())
            info.insert(QStringLiteral("AppVariant"), value);
        setBundle(QStringLiteral("org.example.dictate"), info);
        QCOMPARE(AppConfig::variant(), variant);
        QTEST(AppConfig::environmentName(), "environment");
        QTEST(AppConfig::isBeta(), "beta");
        QTEST(AppConfig::isPiPModeEnabled(), "pip");
        QTEST(AppConfig::mainAppExecutableName(), "appProduct");
        QVERIFY(!AppConfig::isAlpha());
    }

    void productNames() {
        setBundle(QStringLiteral("org.example.dictate"),
                  {{QStringLiteral("AppVariant"), QStringLiteral("beta")}});
        QCOMPARE(AppConfig::productName(), AppConfig::productNameBase() + QStringLiteral(" Beta"));
        QCOMPARE(AppConfig::keyboardProductName(), QStringLiteral("OrvoKeyboard Keyboard"));
        QCOMPARE(AppConfig::helperBundleName(), QStringLiteral("OrvoKeyboardHelper.app"));
        setBundle(QStringLiteral("org.example.dictate"),
                  {{QStringLiteral("AppDisplayName"), QStringLiteral("Dictate")},
                   {QStringLiteral("HelperProductName"), QStringLiteral("Aide")}});
        QCOMPARE(AppConfig::productName(), QStringLiteral("Dictate"));
        QCOMPARE(AppConfig::keyboardProductName(), QStringLiteral("Dictate Keyboard"));
        QCOMPARE(AppConfig::helperExecutableName(), QStringLiteral("Aide"));
        QCOMPARE(AppConfig::helperProductName(), QStringLiteral("OrvoKeyboardHelper"));
    }

    void distributionChannelIsOnlyOfficialWhenTheBuildSaysSo() {
        setBundle(QStringLiteral("org.example.dictate"),
                  {{QStringLiteral("OrvoDistributionChannel"), QStringLiteral("official")}});
        QCOMPARE(AppConfig::distributionChannel(), AppConfig::DistributionChannel::official);
        // Computed once per process.
        setBundle(QStringLiteral("org.example.dictate"));
        QCOMPARE(AppConfig::distributionChannel(), AppConfig::DistributionChannel::official);
        QCOMPARE(AppConfig::distributionChannelFromRawValue(QStringLiteral("testflight")),
                 AppConfig::DistributionChannel::testFlight);
        QVERIFY(!AppConfig::distributionChannelFromRawValue(QStringLiteral("Official")));
    }

    // What a build names reaches each program's identity, and through it the variant, the analytics
    // and the crash reports; a build that names nothing (as this one) adds nothing.
    void buildSettingsReachBothPrograms_data() {
        QTest::addColumn<ProgramBundleInfo::Program>("program");
        QTest::addRow("main program") << ProgramBundleInfo::Program::mainApplication;
        QTest::addRow("helper") << ProgramBundleInfo::Program::helper;
    }
    void buildSettingsReachBothPrograms() {
        QFETCH(ProgramBundleInfo::Program, program);
        const ProgramBuildSettings settings{
            QStringLiteral("alpha"), QStringLiteral("official"), QStringLiteral("phc_key"),
            QStringLiteral("https://a.example.org"), QStringLiteral("https://key@crashes.example.org/7")};
        CommonKit::BundleInfo::setMain(ProgramBundleInfo::builtIn(program, settings));
        QVERIFY(AppConfig::isAlpha());
        const QVariantMap& info = CommonKit::BundleInfo::main().infoDictionary;
        QCOMPARE(info.value(QStringLiteral("OrvoDistributionChannel")), QStringLiteral("official"));
        QCOMPARE(info.value(QStringLiteral("OrvoProductAnalyticsKey")), QStringLiteral("phc_key"));
        QCOMPARE(info.value(QStringLiteral("OrvoProductAnalyticsHost")),
                 QStringLiteral("https://a.example.org"));
        const auto crashReports = AnalyticsStartup::crashReporterConfiguration();
        QCOMPARE(crashReports.dsn, QStringLiteral("https://key@crashes.example.org/7"));
        QCOMPARE(crashReports.environment, QStringLiteral("alpha"));

        const QVariantMap plain = ProgramBundleInfo::builtIn(program).infoDictionary;
        for (const char* key : {"AppVariant", "OrvoDistributionChannel", "OrvoProductAnalyticsKey",
                                "OrvoProductAnalyticsHost", "OrvoCrashReportAddress"})
            QVERIFY2(!plain.contains(QLatin1String(key)), key);
    }

    void storeFilesLiveInAPrivateFolder() {
        const QFileInfo store(AppConfig::sharedDatabaseURL());
        QCOMPARE(store.fileName(), QStringLiteral("OrvoKeyboard.sqlite"));
        QCOMPARE(store.dir().dirName(), QStringLiteral("Database"));
        QVERIFY(store.dir().exists());
        QCOMPARE(StoreTestSupport::modeOf(store.absolutePath()), 0700u);
        QCOMPARE(QFileInfo(AppConfig::packageCacheDatabaseURL()).absolutePath(), store.absolutePath());
    }

    void sharedDefaultsSuiteIsKept() {
        const auto first = AppConfig::sharedDefaults();
        QCOMPARE(AppConfig::sharedDefaults(), first);
        QVERIFY(first != AppConfig::standardDefaults());
        QCOMPARE(AppConfig::freshSharedDefaults()->filePath(), first->filePath());
    }

    void notificationNames() {
        setBundle(QStringLiteral("org.example.dictate.menubar"));
        const QString helperName = AppConfig::transcriptionCompleteNotification();
        setBundle(QStringLiteral("org.example.dictate"));
        QCOMPARE(AppConfig::transcriptionCompleteNotification(), helperName);
        QCOMPARE(helperName, QStringLiteral("org.example.dictate.transcriptionComplete"));
        QCOMPARE(AppConfig::restartMenuBarHelperForAudioNotification(),
                 QStringLiteral("org.example.dictate.restartHelperForAudioRecovery"));
        QCOMPARE(AppConfig::dictionaryChangedNotification(),
                 QStringLiteral("OrvoKeyboard.dictionaryChanged"));
    }

    void editDetectionDefaultsOn() {
        const auto defaults = AppConfig::freshSharedDefaults();
        defaults->removeObject(AppConfig::editDetectionEnabledKey);
        QVERIFY(AppConfig::editDetectionEnabled());
        AppConfig::setEditDetectionEnabled(false);
        QVERIFY(!AppConfig::editDetectionEnabled());
        defaults->removeObject(AppConfig::editDetectionEnabledKey);
        QVERIFY(AppConfig::editDetectionEnabled());
    }

    void fixedOffSwitches() {
        AppConfig::setAutoDictionaryEnabled(true);
        AppConfig::setClipboardSyncEnabled(true);
        QVERIFY(!AppConfig::autoDictionaryEnabled());
        QVERIFY(!AppConfig::clipboardSyncEnabled());
    }

    void selectedLanguageMigration_data() {
        QTest::addColumn<QString>("inSuite");
        QTest::addColumn<QString>("expected");
        QTest::newRow("moves into an empty suite") << QString() << "ja";
        QTest::newRow("never overwrites the suite") << "en"
                                                    << "en";
    }
    void selectedLanguageMigration() {
        QFETCH(QString, inSuite);
        QFETCH(QString, expected);
        const auto suite = AppConfig::freshSharedDefaults();
        const auto standard = AppConfig::standardDefaults();
        suite->removeObject(AppConfig::selectedLanguageMigratedKey);
        suite->removeObject(AppConfig::selectedLanguageKey);
        if (!inSuite.isEmpty())
            suite->set(inSuite, AppConfig::selectedLanguageKey);
        standard->set(QStringLiteral("ja"), AppConfig::selectedLanguageKey);

        AppConfig::migrateSelectedLanguageToShared();
        QCOMPARE(suite->string(AppConfig::selectedLanguageKey), expected);
        QVERIFY(suite->boolValue(AppConfig::selectedLanguageMigratedKey));
        QVERIFY(!standard->contains(AppConfig::selectedLanguageKey));

        // Once done, a later value in the standard defaults stays where it is.
        standard->set(QStringLiteral("ko"), AppConfig::selectedLanguageKey);
        AppConfig::migrateSelectedLanguageToShared();
        QCOMPARE(standard->string(AppConfig::selectedLanguageKey), QStringLiteral("ko"));
        standard->removeObject(AppConfig::selectedLanguageKey);
    }

    void versionComparison_data() {
        QTest::addColumn<QString>("current");
        QTest::addColumn<QString>("required");
        QTest::addColumn<bool>("outdated");
        QTest::newRow("10 beats 9") << "1.2.10"
                                    << "1.2.9" << false;
        QTest::newRow("missing place is zero") << "1.2"
                                               << "1.2.0" << false;
        QTest::newRow("patch ahead") << "1.2"
                                     << "1.2.1" << true;
        QTest::newRow("numeric, not text") << "2"
                                           << "10" << true;
        QTest::newRow("letters dropped") << "1.x.3"
                                         << "1.2" << false;
        QTest::newRow("suffix dropped") << "1.0.0-beta"
                                        << "1.0.1" << true;
        QTest::newRow("nothing convertible") << "a.b"
                                             << "" << false;
        QTest::newRow("signed pieces") << "+1.-1"
                                       << "1.0" << true;
    }
    void versionComparison() {
        QFETCH(QString, current);
        QFETCH(QString, required);
        QTEST(AppConfig::isVersionOutdated(current, required), "outdated");
    }

    void versionStatus() {
        // The installed version is 1.4.0.
        QCOMPARE(AppConfig::checkVersionStatus(QString(), QStringLiteral("1.5")),
                 AppConfig::VersionStatus::updateRecommended);
        QCOMPARE(AppConfig::checkVersionStatus(std::nullopt, std::nullopt),
                 AppConfig::VersionStatus::upToDate);
        QCOMPARE(AppConfig::checkVersionStatus(QStringLiteral("2.0"), QStringLiteral("3.0")),
                 AppConfig::VersionStatus::updateRequired);
        CommonKit::BundleInfo::setMain({QStringLiteral("org.example.dictate"), QString(), QString(), {}});
        QCOMPARE(AppConfig::checkVersionStatus(QStringLiteral("0.1"), std::nullopt),
                 AppConfig::VersionStatus::updateRequired);
    }

    void defaultLanguage_data() {
        QTest::addColumn<QStringList>("preferred");
        QTest::addColumn<QString>("expected");
        QTest::newRow("zh_TW") << QStringList{"zh_TW"} << "zh-Hant";
        QTest::newRow("zh-Hant-HK") << QStringList{"zh-Hant-HK"} << "zh-Hant-HK";
        QTest::newRow("yue-Hant") << QStringList{"yue-Hant"} << "zh-Hant-HK";
        QTest::newRow("zh") << QStringList{"zh"} << "zh-Hans";
        QTest::newRow("zh-SG") << QStringList{"zh-SG"} << "zh-Hans";
        QTest::newRow("ja-JP") << QStringList{"ja-JP"} << "ja";
        QTest::newRow("jav") << QStringList{"jav"} << "en";
        QTest::newRow("spaced ko") << QStringList{"  ko \n"} << "ko";
        QTest::newRow("only the first counts") << QStringList{"fr-FR", "ja"} << "en";
        QTest::newRow("empty list") << QStringList{} << "en";
    }
    void defaultLanguage() {
        QFETCH(QStringList, preferred);
        QTEST(AppConfig::defaultLanguage(preferred), "expected");
    }

    void websitePrefix_data() {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("prefix");
        QTest::newRow("hk") << "zh-Hant-HK"
                            << "/zh-Hant";
        QTest::newRow("hans") << "zh-Hans"
                              << "/zh";
        QTest::newRow("jav") << "jav"
                             << "/ja";
        QTest::newRow("en-US") << "en-US"
                               << "";
        QTest::newRow("fr") << "fr"
                            << "";
        QTest::newRow("ko-KR") << "ko-KR"
                               << "/ko";
    }
    void websitePrefix() {
        QFETCH(QString, language);
        QTEST(AppConfig::websiteLanguagePrefix(language), "prefix");
    }

    void pagesFollowTheSelectedLanguage() {
        const auto defaults = AppConfig::sharedDefaults();
        defaults->set(QStringLiteral("ja"), AppConfig::selectedLanguageKey);
        QCOMPARE(AppConfig::privacyURL(), QUrl(QStringLiteral("https://orvokeyboard.com/ja/privacy.html")));
        defaults->removeObject(AppConfig::selectedLanguageKey);
        QCOMPARE(AppConfig::privacyURL(), QUrl(QStringLiteral("https://orvokeyboard.com/privacy.html")));
        QCOMPARE(AppConfig::releasesURL(QStringLiteral("ko")),
                 QUrl(QStringLiteral("https://orvokeyboard.com/ko/releases.html?platform=linux")));
    }

    void serviceAddressesEndInTheApiPath() {
        for (const QUrl& url : {AppConfig::apiBaseURL(), AppConfig::apiBaseURLEdge(),
                                AppConfig::acceleratedAPIBaseURL(), AppConfig::acceleratedAPIBaseURLEdge()}) {
            QCOMPARE(url.scheme(), QStringLiteral("https"));
            QVERIFY(url.path().endsWith(QLatin1String("/api/internal/v1")));
        }
    }

    void feedbackLink() {
        const auto withoutBody = AppConfig::feedbackMailtoURL(QString());
        QVERIFY(withoutBody);
        const QString text = withoutBody->toString(QUrl::FullyEncoded);
        QVERIFY(text.startsWith(QStringLiteral("mailto:support@orvokeyboard.com?subject=")));
        QVERIFY(text.contains(QStringLiteral("Feedback%20%28v1.4.0.120%2C%20")));
        QVERIFY(!text.contains(QStringLiteral("&body=")));
        const auto withBody = AppConfig::feedbackMailtoURL(QStringLiteral("a b&c"));
        QVERIFY(withBody->toString(QUrl::FullyEncoded).endsWith(QStringLiteral("&body=a%20b%26c")));
    }

    void contextLevels() {
        QCOMPARE(AppConfig::contextLevelFromRawValue(2), AppConfig::ContextLevel::cursor);
        QVERIFY(!AppConfig::contextLevelFromRawValue(7));
        QVERIFY(!AppConfig::contextLevelFromRawValue(-1));
        QVERIFY(AppConfig::ContextLevel::off < AppConfig::ContextLevel::fullWindow);
        QCOMPARE(AppConfig::allContextLevels().size(), 5);
    }

    void smallEnumerations() {
        QCOMPARE(AppConfig::dictionaryUpdateSourceFromRawValue(QStringLiteral("helper_auto_dictionary")),
                 AppConfig::DictionaryUpdateSource::helperAutoDictionary);
        QVERIFY(!AppConfig::dictionaryUpdateSourceFromRawValue(QStringLiteral("manual")));
        QVERIFY(!KeyboardDefaultInputModes::fromRawValue(QStringLiteral("keyboardfirst")));
        QCOMPARE(KeyboardDefaultInputModes::fromRawValue(QStringLiteral("keyboardFirst")),
                 KeyboardDefaultInputMode::keyboardFirst);
    }

    void numericLayoutFromStoredValue_data() {
        QTest::addColumn<std::optional<QString>>("stored");
        QTest::addColumn<FullKeyboardNumericLayout>("layout");
        QTest::newRow("none") << std::optional<QString>() << FullKeyboardNumericLayout::fullWidth;
        QTest::newRow("empty") << std::optional<QString>(QString()) << FullKeyboardNumericLayout::fullWidth;
        QTest::newRow("fullWidth") << std::optional<QString>("fullWidth")
                                   << FullKeyboardNumericLayout::fullWidth;
        QTest::newRow("nineKey") << std::optional<QString>("nineKey") << FullKeyboardNumericLayout::nineKey;
        QTest::newRow("other case") << std::optional<QString>("NineKey")
                                    << FullKeyboardNumericLayout::fullWidth;
    }
    void numericLayoutFromStoredValue() {
        QFETCH(std::optional<QString>, stored);
        QTEST(FullKeyboardNumericLayouts::fromStoredValue(stored), "layout");
        QCOMPARE(FullKeyboardNumericLayouts::titleKey(FullKeyboardNumericLayout::nineKey),
                 QStringLiteral("settings.numericLayout.nineKey"));
    }

    void runtimeMode_data() {
        QTest::addColumn<QByteArray>("preview");
        QTest::addColumn<bool>("unitTest");
        QTest::addColumn<QString>("identifier");
        QTest::addColumn<AppRuntime::Mode>("mode");
        QTest::newRow("live") << QByteArray() << false << "org.example.dictate" << AppRuntime::Mode::live;
        QTest::newRow("preview variable 1")
            << QByteArray("1") << false << "org.example.dictate" << AppRuntime::Mode::preview;
        QTest::newRow("preview variable true")
            << QByteArray("true") << false << "org.example.dictate" << AppRuntime::Mode::live;
        QTest::newRow("preview identifier")
            << QByteArray() << false << "org.example.dictate.preview" << AppRuntime::Mode::preview;
        QTest::newRow("preview inside identifier")
            << QByteArray() << false << "org.example.preview.dictate" << AppRuntime::Mode::live;
        QTest::newRow("unit test") << QByteArray() << true << "org.example.dictate"
                                   << AppRuntime::Mode::unitTest;
        QTest::newRow("preview beats unit test")
            << QByteArray("1") << true << "org.example.dictate" << AppRuntime::Mode::preview;
    }
    void runtimeMode() {
        QFETCH(QByteArray, preview);
        QFETCH(bool, unitTest);
        QFETCH(QString, identifier);
        setBundle(identifier);
        if (preview.isEmpty())
            qunsetenv("ORVO_RUNNING_FOR_PREVIEWS");
        else
            qputenv("ORVO_RUNNING_FOR_PREVIEWS", preview);
        if (unitTest)
            qputenv("ORVO_UNIT_TEST", "");
        else
            qunsetenv("ORVO_UNIT_TEST");
        QTEST(AppRuntime::mode(), "mode");
        qunsetenv("ORVO_RUNNING_FOR_PREVIEWS");
        qunsetenv("ORVO_UNIT_TEST");
    }

    void internationalRouting() {
        InternationalRouting::setFeatureFlagReader({});
        QVERIFY(!InternationalRouting::isEnabled());
        QVariant flag;
        InternationalRouting::setFeatureFlagReader([&flag](const QString& name) {
            return name == InternationalRouting::featureFlagKey ? flag : QVariant();
        });
        QVERIFY(!InternationalRouting::isEnabled());
        flag = QStringLiteral("true");
        QVERIFY(!InternationalRouting::isEnabled());
        flag = true;
        QVERIFY(InternationalRouting::isEnabled());
        flag = false;
        QVERIFY(!InternationalRouting::isEnabled());
        InternationalRouting::setFeatureFlagReader({});
    }
};

ORVO_TEST_MAIN(tst_AppConfig)
#include "tst_AppConfig.moc"
