#include "StandInPortal.h"

#include <AnalyticsKit/CrashReporter.h>
#include <CommonAuth/ASRClient.h>
#include <CommonAuth/ASRRefineClient.h>
#include <CommonAuth/AccountClient.h>
#include <CommonAuth/AuthClient.h>
#include <CommonAuth/AuthDiagnostics.h>
#include <CommonAuth/FeedbackClient.h>
#include <CommonAuth/LLMProxyClient.h>
#include <CommonAuth/RefineClient.h>
#include <CommonAuth/RegionDetectionClient.h>
#include <CommonAuth/TempOSSClient.h>
#include <CommonAuth/TokenStorage.h>
#include <CommonKit/BundleInfo.h>
#include <CommonKit/LogKit.h>
#include <CommonSettings/AppearanceState.h>
#include <Shared/Config/AppConfig.h>
#include <Shared/Config/InternationalRouting.h>
#include <Shared/Services/PersonalDataSync/PersonalDataAPIClient.h>
#include <Shared/Services/PersonalDataSync/PersonalDataSyncCoordinator.h>
#include <Shared/Services/ServiceClientWiring.h>
#include <Shared/Support/DesktopColorScheme.h>
#include <Shared/Support/ProgramLogging.h>
#include <TestSupport/Await.h>
#include <TestSupport/CapturingLog.h>
#include <TestSupport/PrivateBus.h>
#include <TestSupport/RefusingPort.h>
#include <TestSupport/SignedInAccount.h>
#include <TestSupport/TestMain.h>

#include <QDBusConnection>
#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QScopeGuard>
#include <QTest>

#include <MainApp/App/LinuxRuntimeEnvironment.h>
#include <MainApp/App/TessimarLinuxApp.h>
#include <stdexcept>

using namespace std::chrono_literals;
using CommonAuth::AccountClient;
using CommonAuth::AuthClient;
using CommonSettings::AppearanceState;
using CommonSettings::ColorScheme;
using OrvoKeyboard::AppConfig;
using OrvoKeyboard::LinuxRuntimeEnvironment;

// The main program's start-up as it runs in this process: logging per variant, the service clients'
// tokens and addresses, the periodic token tick, and the appearance following the desktop's portal.
class tst_MainProgramStartup : public QObject {
    Q_OBJECT

    TestSupport::RefusingPort reportService;
    TestSupport::CrashReportProbe crashReports;

    static CommonSettings::KeychainManager keychain() {
        return OrvoKeyboard::ServiceClientWiring::sharedKeychain();
    }

    static void signIn(const QString& userId) {
        const QString lock = OrvoKeyboard::ServiceClientWiring::credentialLockPath();
        QDir().mkpath(QFileInfo(lock).absolutePath());
        CommonAuth::TokenStorage storage(keychain(), lock);
        TestSupport::saveSignedInAccount(storage, userId);
    }
    static void signOut() {
        CommonAuth::TokenStorage(keychain(), OrvoKeyboard::ServiceClientWiring::credentialLockPath())
            .clearPlatformToken();
    }

private Q_SLOTS:
    void initTestCase() {
        // Each service address its own, so that every client's choice shows.
        CommonKit::BundleInfo::setMain(
            {QStringLiteral("org.orvokeyboard.tests.startup%1").arg(QCoreApplication::applicationPid()),
             QStringLiteral("1.0.0"),
             QStringLiteral("1"),
             {{QStringLiteral("KeychainAccessGroup"), QStringLiteral("org.orvokeyboard.tests.startup")},
              {QStringLiteral("OrvoAPIOrigin"), QStringLiteral("http://127.0.0.1:1")},
              {QStringLiteral("OrvoAPIEdgeOrigin"), QStringLiteral("http://127.0.0.1:2")},
              {QStringLiteral("OrvoAcceleratedAPIOrigin"), QStringLiteral("http://127.0.0.1:3")},
              {QStringLiteral("OrvoAcceleratedAPIEdgeOrigin"), QStringLiteral("http://127.0.0.1:4")}}});
    }

    // Variant "alpha" logs with source locations and may keep the developer log file; any other variant
    // is production: no locations, no file. Both keep warnings and errors only.
    void loggingPerVariant_data() {
        QTest::addColumn<QString>("variant");
        QTest::addColumn<bool>("developer");
        QTest::addRow("alpha") << "alpha" << true;
        QTest::addRow("production") << "production" << false;
        QTest::addRow("beta") << "beta" << false;
    }
    void loggingPerVariant() {
        QFETCH(QString, variant);
        QFETCH(bool, developer);
        const CommonKit::BundleInfo before = CommonKit::BundleInfo::main();
        CommonKit::BundleInfo info = before;
        info.infoDictionary.insert(QStringLiteral("AppVariant"), variant);
        CommonKit::BundleInfo::setMain(info);
        const auto restore = qScopeGuard([&before] {
            CommonKit::BundleInfo::setMain(before);
            CommonKit::LogKit::shared().setPrivacyMode(CommonKit::LogPrivacyMode::developer);
            CommonKit::LogKit::shared().disableFileLogging();
        });
        const auto log = TestSupport::CapturingLog::install();
        OrvoKeyboard::ProgramLogging::configure();
        const CommonKit::LogCategory category(QStringLiteral("MainApp"));
        CommonKit::logInfo(QStringLiteral("an info line"), category);
        CommonKit::logDebug(QStringLiteral("a debug line"), category);
        CommonKit::logWarning(QStringLiteral("a warning line"), category);
        TestSupport::CapturingLog::uninstall();
        QCOMPARE(log->countContaining(QStringLiteral("an info line")), 0);
        QCOMPARE(log->countContaining(QStringLiteral("a debug line")), 0);
        QCOMPARE(log->countContaining(QStringLiteral("a warning line")), 1);
        QCOMPARE(log->countContaining(QStringLiteral("tst_MainProgramStartup.cpp")), developer ? 1 : 0);
        QCOMPARE(CommonKit::LogKit::shared().enableFileLogging().has_value(), developer);
    }

    // The incidents the main program journals name it, beside the helper's, in the journal both share.
    void incidentsNameTheMainProgram() {
        const QString lock = OrvoKeyboard::ServiceClientWiring::credentialLockPath();
        QDir().mkpath(QFileInfo(lock).absolutePath());
        LinuxRuntimeEnvironment::configureAuthentication();
        CommonAuth::AuthDiagnostics::shared().record(CommonAuth::AuthDiagnosticEventName::storageUnavailable,
                                                     QStringLiteral("unknown"));
        // Waits for the write.
        CommonAuth::AuthDiagnostics::shared().feedbackFields();
        QFile journal(QFileInfo(lock).dir().filePath(QStringLiteral("auth-diagnostics.json")));
        QVERIFY(journal.open(QIODevice::ReadOnly));
        const QJsonArray events = QJsonDocument::fromJson(journal.readAll()).array();
        QVERIFY(!events.isEmpty());
        const QJsonObject last = events.last().toObject();
        QCOMPARE(last.value(QStringLiteral("name")).toString(), QStringLiteral("auth.storage_unavailable"));
        QCOMPARE(last.value(QStringLiteral("processRole")).toString(), QStringLiteral("mac_main_app"));
    }

    // The service clients' token and addresses, by the routing and presigning switches.
    void tokenProviders_data() {
        QTest::addColumn<bool>("routing");
        QTest::addColumn<bool>("presign");
        QTest::addRow("routing off, presigning off") << false << false;
        QTest::addRow("routing on, presigning off") << true << false;
        QTest::addRow("routing on, presigning on") << true << true;
        QTest::addRow("routing off, presigning on") << false << true;
    }
    void tokenProviders() {
        QFETCH(bool, routing);
        QFETCH(bool, presign);
        LinuxRuntimeEnvironment::configureTokenProviders();
        OrvoKeyboard::InternationalRouting::setFeatureFlagReader(
            [routing](const QString&) { return QVariant(routing); });
        AppConfig::setWorkerOSSPresignEnabled(presign);
        const auto reset = qScopeGuard([] {
            OrvoKeyboard::InternationalRouting::setFeatureFlagReader({});
            AppConfig::setWorkerOSSPresignEnabled(false);
        });
        const QUrl api(QStringLiteral("http://127.0.0.1:1/api/internal/v1"));
        const QUrl edge(QStringLiteral("http://127.0.0.1:2/api/internal/v1"));
        const QUrl accelerated(QStringLiteral("http://127.0.0.1:3/api/internal/v1"));
        const QUrl acceleratedEdge(QStringLiteral("http://127.0.0.1:4/api/internal/v1"));
        AuthClient::shared().configure(
            AuthClient::Configuration{{CommonAuth::AuthEnvironment::Name::production, api},
                                      keychain(),
                                      OrvoKeyboard::ServiceClientWiring::credentialLockPath(),
                                      QStringLiteral("mac_main_app"),
                                      AuthClient::AuthenticationPolicy::registeredOnly});
        QCOMPARE(AuthClient::shared().baseURL(), std::optional(routing ? edge : api));
        QCOMPARE(CommonAuth::RegionDetectionClient::shared().customBaseURLProvider()(),
                 routing ? std::optional(edge) : std::nullopt);
        const QUrl acceleratedChoice = routing ? acceleratedEdge : accelerated;
        QCOMPARE(CommonAuth::RefineClient::shared().acceleratedBaseURL(), std::optional(acceleratedChoice));
        QCOMPARE(CommonAuth::ASRRefineClient::shared().acceleratedBaseURL(),
                 std::optional(acceleratedChoice));
        QCOMPARE(CommonAuth::TempOSSClient::shared().acceleratedBaseURLProvider()(),
                 presign ? std::optional(acceleratedChoice) : std::nullopt);
        QVERIFY(CommonAuth::LLMProxyClient::shared().tokenProvider());
        QVERIFY(CommonAuth::RefineClient::shared().hasTokenProvider());
        QVERIFY(CommonAuth::ASRRefineClient::shared().hasTokenProvider());
        QVERIFY(CommonAuth::ASRClient::shared().tokenProvider());
        QVERIFY(CommonAuth::TempOSSClient::shared().tokenProvider());
        QVERIFY(CommonAuth::FeedbackClient::shared().tokenProvider());
    }

    // The periodic tick: a sign-out in the keyring signs the account out and forgets the crash-report
    // identity; a tick that changes nothing keeps it. Either way the dictionary syncs when 300 s stale.
    void periodicTick_data() {
        QTest::addColumn<bool>("signsOut");
        QTest::addRow("the other program signed out") << true;
        QTest::addRow("nothing changed") << false;
    }
    void periodicTick() {
        QFETCH(bool, signsOut);
        ORVO_REQUIRE_SERVICE(TestSupport::Service::SecretService);
        AnalyticsKit::CrashReporter::Configuration reports;
        reports.dsn = reportService.url(QStringLiteral("/api/1/envelope/")).toString();
        reports.environment = reports.appVariant = reports.buildType = QStringLiteral("official");
        reports.release = QStringLiteral("startup-test@1.0.0+1");
        reports.dist = QStringLiteral("1");
        reports.platform = QStringLiteral("linux");
        reports.appVersion = QStringLiteral("1.0.0");
        // The developer policy keeps the user on the report, where this test reads it.
        reports.privacyPolicy = AnalyticsKit::AnalyticsPrivacyPolicy::developer;
        reports.reportsDirectory = TestSupport::scratchPath(QStringLiteral("crash-reports"));
        AnalyticsKit::CrashReporter::shared().configure(reports);
        LinuxRuntimeEnvironment::configureAuthentication();
        AccountClient::shared().configure(keychain());
        int passes = 0;
        OrvoKeyboard::PersonalDataSyncCoordinator::Options options;
        options.authenticationCheck = [&passes]() -> QCoro::Task<bool> {
            ++passes;
            co_return false;
        };
        OrvoKeyboard::PersonalDataSyncCoordinator sync(nullptr, OrvoKeyboard::PersonalDataAPIClient::shared(),
                                                       AuthClient::shared(), AccountClient::shared(),
                                                       std::move(options));
        OrvoKeyboard::PersonalDataSyncCoordinator::setShared(&sync);

        const QString user = QStringLiteral("user-tick");
        signIn(user);
        TestSupport::await(AccountClient::shared().setup());
        QVERIFY(AccountClient::shared().isLoggedIn());
        AnalyticsKit::CrashReporter::shared().setAccountUser(user);
        if (signsOut)
            signOut();
        TestSupport::await(LinuxRuntimeEnvironment::periodicRefreshTick());
        QCOMPARE(AccountClient::shared().isLoggedIn(), !signsOut);
        QCOMPARE(crashReports.reportedUser(), signsOut ? std::nullopt : std::optional(user));
        // Never synced: the stale dictionary's pass asked whether it may talk to the service.
        QCOMPARE(passes, 1);
        OrvoKeyboard::PersonalDataSyncCoordinator::setShared(nullptr);
        signOut();
        TestSupport::await(AccountClient::shared().setup());
    }

    // The appearance: "light" and "dark" fix the scheme; anything else follows the desktop's portal,
    // switches with it, and is light without one.
    void appearanceFollowsThePortal() {
        TestSupport::PrivateBus bus;
        QVERIFY(bus.isRunning());
        QDBusConnection portalConnection = bus.connect(QStringLiteral("portal"));
        StandInPortal portal;
        portal.scheme = 1;
        QVERIFY(portal.serve(portalConnection));

        AppearanceState state;
        OrvoKeyboard::DesktopColorScheme desktop(state, bus.connect(QStringLiteral("program")));
        desktop.start();
        QVERIFY(QTest::qWaitFor([&] { return desktop.hasAnswered(); }));
        QVERIFY(state.isDark());
        portal.switchTo(portalConnection, 2);
        QVERIFY(QTest::qWaitFor([&] { return !state.isDark(); }));
        portal.switchTo(portalConnection, 1);
        QVERIFY(QTest::qWaitFor([&] { return state.isDark(); }));
        // The user's choice wins over the desktop's; "system" gives it back.
        state.setPreference(AppearanceState::preferenceFromAppearance(QStringLiteral("light")));
        QVERIFY(!state.isDark());
        state.setPreference(AppearanceState::preferenceFromAppearance(QStringLiteral("system")));
        QVERIFY(state.isDark());
        state.setPreference(AppearanceState::preferenceFromAppearance(QStringLiteral("dark")));
        portal.switchTo(portalConnection, 2);
        QVERIFY(QTest::qWaitFor([&] { return state.desktopScheme() == ColorScheme::light; }));
        QVERIFY(state.isDark());
    }

    void appearanceWithoutAPortalIsLight() {
        TestSupport::PrivateBus bus;
        QVERIFY(bus.isRunning());
        AppearanceState state;
        state.setDesktopScheme(ColorScheme::dark);
        OrvoKeyboard::DesktopColorScheme desktop(state, bus.connect(QStringLiteral("alone")));
        desktop.start();
        QVERIFY(QTest::qWaitFor([&] { return desktop.hasAnswered(); }));
        QVERIFY(!state.isDark());
    }
};

ORVO_TEST_MAIN(tst_MainProgramStartup)
#include "tst_MainProgramStartup.moc"
