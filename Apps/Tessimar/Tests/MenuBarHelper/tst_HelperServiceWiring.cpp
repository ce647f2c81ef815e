#include <AnalyticsKit/Analytics.h>
#include <AnalyticsKit/AnalyticsProvider.h>
#include <AnalyticsKit/CrashReporter.h>
#include <CommonAuth/AccountClient.h>
#include <CommonAuth/AuthClient.h>
#include <CommonAuth/RegionDetectionClient.h>
#include <CommonAuth/TokenStorage.h>
#include <CommonKit/BundleInfo.h>
#include <CommonSettings/KeychainManager.h>
#include <Shared/Config/AppConfig.h>
#include <Shared/Config/InternationalRouting.h>
#include <Shared/Config/ProgramBundleInfo.h>
#include <TessimarCore/Services/Alerts/HintManager.h>
#include <TestSupport/Await.h>
#include <TestSupport/CapturingLog.h>
#include <TestSupport/RefusingPort.h>
#include <TestSupport/SignedInAccount.h>
#include <TestSupport/TestMain.h>
#include <TestSupport/TestServices.h>

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QScopeGuard>
#include <QSet>
#include <QTest>
#include <QUuid>

#include <App/AnalyticsIdentity.h>
#include <App/MenuBarAppDelegate.h>
#include <stdexcept>

using namespace OrvoKeyboardHelper;
using AnalyticsKit::Analytics;
using AnalyticsKit::CrashReporter;
using CommonAuth::AccountClient;
using OrvoKeyboard::AppConfig;

namespace {

// What the analytics facade passes on, in order; the distinct id is the last user id given.
class IdentityRecorder : public AnalyticsKit::AnalyticsProvider {
public:
    QStringList calls;
    std::optional<QString> distinct;

    QString name() const override { return QStringLiteral("identity"); }
    void configure() override {}
    void track(const AnalyticsKit::AnalyticsEvent& event) override { calls.append("track " + event.name); }
    void setUserId(const std::optional<QString>& userId) override {
        calls.append("setUserId " + userId.value_or(QStringLiteral("nil")));
        distinct = userId;
    }
    void setUserProperty(const std::optional<QString>& value, const QString& name) override {
        calls.append("userProperty " + name + "=" + value.value_or(QStringLiteral("nil")));
    }
    void reset() override {
        calls.append(QStringLiteral("reset"));
        distinct.reset();
    }
    void setPersonPropertiesForFlags(const QVariantMap& properties) override {
        calls.append("flagProperties " + properties.value(QStringLiteral("platform_user_id")).toString());
    }
    void reloadFeatureFlags(std::function<void()> completion) override {
        calls.append(QStringLiteral("reloadFeatureFlags"));
        if (completion)
            completion();
    }
    std::optional<QString> distinctId() const override { return distinct; }
};

QStringList identified(const QString& userId) {
    return {"setUserId " + userId, "flagProperties " + userId, QStringLiteral("reloadFeatureFlags")};
}

} // namespace

// The helper's service wiring: the service addresses follow the routing flag, and the helper keeps its
// account, and the analytics and crash-report identity, in step with what the main program stores in the
// keyring: the wiring restores the account, the launch identifies it, the main program's sync command and
// each periodic refresh follow a sign-in or sign-out there, and a permanently lost sign-in forgets the
// account only when no newer credential was stored meanwhile.
class tst_HelperServiceWiring : public QObject {
    Q_OBJECT

    std::unique_ptr<MenuBarAppDelegate> delegate;
    std::shared_ptr<IdentityRecorder> analytics = std::make_shared<IdentityRecorder>();
    TestSupport::RefusingPort reportService;
    QString reportsFolder;
    TestSupport::CrashReportProbe crashReports;
    std::shared_ptr<TestSupport::CapturingLog> log;
    // What the service wiring did in initTestCase.
    std::optional<QString> wiredAccount;
    bool wiringLogged = false;
    bool refreshStarted = false;

    static CommonSettings::KeychainManager keychain() {
        return {AppConfig::mainAppBundleId(), AppConfig::keychainAccessGroup()};
    }

    static QString credentialLock() {
        return QFileInfo(AppConfig::sharedDatabaseURL())
            .dir()
            .filePath(QStringLiteral("platform-credential.lock"));
    }

    // As the main program signs in: the credential (a new generation) and the account record, in the
    // keyring both programs share. Returns the generation.
    static QUuid mainProgramSignsIn(const QString& userId) {
        QDir().mkpath(QFileInfo(credentialLock()).absolutePath());
        CommonAuth::TokenStorage storage(keychain(), credentialLock());
        return TestSupport::saveSignedInAccount(storage, userId);
    }

    static void mainProgramSignsOut() {
        CommonAuth::TokenStorage(keychain(), credentialLock()).clearPlatformToken();
    }

    // The helper's account as it stands after re-reading the keyring.
    static void helperRereads() { TestSupport::await(AccountClient::shared().setup()); }

    static std::optional<QString> helperAccount() {
        const auto account = AccountClient::shared().accountInfo();
        return account ? std::optional(account->userId) : std::nullopt;
    }

    // Runs one step of the helper's start-up, by its name.
    bool runStartupStep(const QString& name) {
        for (const MenuBarAppDelegate::StartupStep& step : delegate->helperStartupSteps()) {
            if (step.name == name) {
                step.run();
                return true;
            }
        }
        return false;
    }

private Q_SLOTS:
    void initTestCase() {
        ORVO_REQUIRE_SERVICE(TestSupport::Service::SessionBus);
        ORVO_REQUIRE_SERVICE(TestSupport::Service::SecretService);
        // Keyring items of this program's own: other test programs share the Secret Service.
        CommonKit::BundleInfo bundle =
            OrvoKeyboard::ProgramBundleInfo::builtIn(OrvoKeyboard::ProgramBundleInfo::Program::helper);
        bundle.identifier = QStringLiteral("org.orvokeyboard.tests.identity%1.menubar")
                                .arg(QCoreApplication::applicationPid());
        CommonKit::BundleInfo::setMain(bundle);
        mainProgramSignsOut();

        Analytics::shared().configure({analytics});
        Analytics::shared().setEnabled(true);
        reportsFolder = TestSupport::scratchPath(QStringLiteral("crash-reports"));
        CrashReporter::Configuration reports;
        reports.dsn = reportService.url(QStringLiteral("/api/1/envelope/")).toString();
        reports.environment = QStringLiteral("official");
        reports.release = QStringLiteral("identity-test@1.0.0+1");
        reports.dist = QStringLiteral("1");
        reports.platform = QStringLiteral("linux");
        reports.appVariant = QStringLiteral("official");
        reports.appVersion = QStringLiteral("1.0.0");
        reports.buildType = QStringLiteral("official");
        // The developer policy keeps the user on the report, where this test reads it.
        reports.privacyPolicy = AnalyticsKit::AnalyticsPrivacyPolicy::developer;
        reports.reportsDirectory = reportsFolder;
        CrashReporter::shared().configure(reports);
        QVERIFY(CrashReporter::shared().isConfigured());

        MenuBarAppDelegate::Collaborators collaborators;
        collaborators.unitTestHost = true;
        collaborators.exitApplication = [] {};
        delegate = std::make_unique<MenuBarAppDelegate>(std::move(collaborators));

        // The helper's service wiring, once, with an account the main program signed in; every test after
        // it works on the shared clients it configured.
        const auto wiringLog = TestSupport::CapturingLog::install();
        mainProgramSignsIn(QStringLiteral("user-wired"));
        delegate->setupLLMClient();
        // The account is restored on the turn after the wiring; the test of the wiring reads the outcome.
        if (QTest::qWaitFor([] { return helperAccount().has_value(); }, 20000))
            wiredAccount = helperAccount();
        wiringLogged =
            wiringLog->contains(QStringLiteral("LLM Client configured with authenticated proxy for ASR"));
        refreshStarted = CommonAuth::AuthClient::shared().isPeriodicRefreshRunning();
        // The ticks of these tests come from the tests themselves.
        CommonAuth::AuthClient::shared().stopPeriodicRefresh();
        TestSupport::CapturingLog::uninstall();
        mainProgramSignsOut();
        helperRereads();
    }

    void init() {
        log = TestSupport::CapturingLog::install();
        analytics->calls.clear();
        analytics->distinct.reset();
    }

    void cleanup() {
        TestSupport::CapturingLog::uninstall();
        log.reset();
        mainProgramSignsOut();
        helperRereads();
        CrashReporter::shared().clearIdentity();
        Analytics::shared().setEnabled(true);
    }

    void cleanupTestCase() {
        CommonAuth::AuthClient::shared().stopPeriodicRefresh();
        delegate.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // The wiring points the authentication client at the keyring both programs share and restores the
    // account the main program signed in, then keeps it refreshed.
    void wiringRestoresTheStoredAccount() {
        QCOMPARE(wiredAccount, std::optional(QStringLiteral("user-wired")));
        QVERIFY(wiringLogged);
        QVERIFY(refreshStarted);
    }

    // The routing flag, read on every request, sends the authentication and region-detection traffic to
    // the edge address; off or absent, each client keeps its own address.
    void routingFlagPicksTheEdgeAddress_data() {
        QTest::addColumn<QVariant>("flag");
        QTest::addColumn<bool>("edge");
        QTest::newRow("absent") << QVariant() << false;
        QTest::newRow("off") << QVariant(false) << false;
        QTest::newRow("on as text") << QVariant(QStringLiteral("true")) << false;
        QTest::newRow("on") << QVariant(true) << true;
    }
    void routingFlagPicksTheEdgeAddress() {
        QFETCH(QVariant, flag);
        QFETCH(bool, edge);
        OrvoKeyboard::InternationalRouting::setFeatureFlagReader([flag](const QString&) { return flag; });
        const auto reset = qScopeGuard([] { OrvoKeyboard::InternationalRouting::setFeatureFlagReader({}); });
        QCOMPARE(CommonAuth::AuthClient::shared().baseURL(),
                 std::optional(edge ? AppConfig::apiBaseURLEdge() : AppConfig::apiBaseURL()));
        const auto& regionAddress = CommonAuth::RegionDetectionClient::shared().customBaseURLProvider();
        QVERIFY(regionAddress);
        QCOMPARE(regionAddress(), edge ? std::optional(AppConfig::apiBaseURLEdge()) : std::nullopt);
    }

    // At launch a signed-in account becomes the analytics and crash-report identity; without one nothing
    // is identified. The launch is told either way.
    void launchIdentifiesTheAccount_data() {
        QTest::addColumn<bool>("signedIn");
        QTest::newRow("signed in") << true;
        QTest::newRow("no account") << false;
    }
    void launchIdentifiesTheAccount() {
        QFETCH(bool, signedIn);
        const QString user = QStringLiteral("user-launch");
        if (signedIn)
            mainProgramSignsIn(user);
        helperRereads();
        QVERIFY(runStartupStep(QStringLiteral("analytics identity")));
        QVERIFY(
            QTest::qWaitFor([&] { return analytics->calls.contains(QStringLiteral("track app_launched")); }));
        QStringList expected;
        if (signedIn)
            expected << identified(user) << "userProperty platform_user_id=" + user;
        expected << QStringLiteral("track app_launched");
        QCOMPARE(analytics->calls, expected);
        QCOMPARE(crashReports.reportedUser(), signedIn ? std::optional(user) : std::nullopt);
    }

    // "Dictation is ready" shows once a dictation can start: at the start-up's step while an account is
    // signed in; while none is, only once the main program has signed one in and told the helper.
    void readyHintWaitsForTheSignIn_data() {
        QTest::addColumn<bool>("signedInAtStart");
        QTest::newRow("signed in at the start") << true;
        QTest::newRow("signed in later") << false;
    }
    void readyHintWaitsForTheSignIn() {
        QFETCH(bool, signedInAtStart);
        TessimarCore::HintManager& hints = TessimarCore::HintManager::shared();
        hints.resetAllHints();
        const auto forget = qScopeGuard([&hints] { hints.resetAllHints(); });
        const auto readyHintShown = [&hints] {
            return hints.activeHint() && hints.activeHint()->type == TessimarCore::HintType::onboardingReady;
        };
        const QString user = QStringLiteral("user-ready-hint");
        if (signedInAtStart) {
            mainProgramSignsIn(user);
            helperRereads();
        }
        QVERIFY(runStartupStep(QStringLiteral("onboarding-ready hint")));
        QCOMPARE(readyHintShown(), signedInAtStart);
        if (signedInAtStart)
            return;

        // The helper re-reads a keyring that still holds no account: still nothing to dictate with.
        TestSupport::await(AnalyticsIdentity::sync(delegate->appState()));
        QCoreApplication::processEvents();
        QVERIFY(!readyHintShown());
        QVERIFY(!TessimarCore::HintManager::shared().activeHint());
        mainProgramSignsIn(user);
        TestSupport::await(AnalyticsIdentity::sync(delegate->appState()));
        QTRY_VERIFY(readyHintShown());
        QCOMPARE(log->count(QStringLiteral("Showing onboarding ready hint")), 1);
    }

    // The main program's "syncAnalyticsIdentity": the helper re-reads the keyring, then identifies the
    // account found there or, when there is none, forgets the identity.
    void syncFollowsTheMainProgram_data() {
        QTest::addColumn<QString>("before");
        QTest::addColumn<QString>("after");
        QTest::newRow("signed in") << ""
                                   << "user-a";
        QTest::newRow("another account") << "user-a"
                                         << "user-b";
        QTest::newRow("signed out") << "user-a"
                                    << "";
    }
    void syncFollowsTheMainProgram() {
        QFETCH(QString, before);
        QFETCH(QString, after);
        if (!before.isEmpty()) {
            mainProgramSignsIn(before);
            helperRereads();
            CrashReporter::shared().setAccountUser(before);
        }
        if (after.isEmpty())
            mainProgramSignsOut();
        else
            mainProgramSignsIn(after);

        TestSupport::await(AnalyticsIdentity::sync(delegate->appState()));
        QCOMPARE(helperAccount(), after.isEmpty() ? std::nullopt : std::optional(after));
        QCOMPARE(analytics->calls,
                 after.isEmpty() ? QStringList{QStringLiteral("reset")} : identified(after));
        QCOMPARE(crashReports.reportedUser(), after.isEmpty() ? std::nullopt : std::optional(after));
        QCOMPARE(log->count(QStringLiteral("Synced authenticated analytics identity")),
                 after.isEmpty() ? 0 : 1);
    }

    // After a periodic refresh the helper identifies the account only when analytics is on and does not
    // know it yet.
    void reconcileIdentifiesOnlyWhatIsNew_data() {
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<bool>("alreadyKnown");
        QTest::addColumn<bool>("identifies");
        QTest::newRow("new account") << true << false << true;
        QTest::newRow("already identified") << true << true << false;
        QTest::newRow("analytics off") << false << false << false;
    }
    void reconcileIdentifiesOnlyWhatIsNew() {
        QFETCH(bool, enabled);
        QFETCH(bool, alreadyKnown);
        QFETCH(bool, identifies);
        const QString user = QStringLiteral("user-reconcile");
        mainProgramSignsIn(user);
        helperRereads();
        Analytics::shared().setEnabled(enabled);
        if (alreadyKnown)
            analytics->distinct = user;

        AnalyticsIdentity::reconcile(nullptr);
        QCOMPARE(analytics->calls, identifies ? identified(user) : QStringList{});
        QCOMPARE(crashReports.reportedUser(), identifies ? std::optional(user) : std::nullopt);
        QCOMPARE(log->countContaining(QStringLiteral("Reconciled analytics identity from Keychain")),
                 identifies ? 1 : 0);
    }

    // A periodic refresh tick after the main program signed out forgets the crash-report identity and
    // identifies no one; after it signed in another account, that account is identified.
    void refreshTickFollowsTheKeyring_data() {
        QTest::addColumn<QString>("after");
        QTest::newRow("signed out there") << "";
        QTest::newRow("another account there") << "user-other";
    }
    void refreshTickFollowsTheKeyring() {
        QFETCH(QString, after);
        const QString before = QStringLiteral("user-tick");
        mainProgramSignsIn(before);
        helperRereads();
        analytics->distinct = before;
        CrashReporter::shared().setAccountUser(before);
        if (after.isEmpty())
            mainProgramSignsOut();
        else
            mainProgramSignsIn(after);

        TestSupport::await(delegate->periodicRefreshTick());
        QCOMPARE(helperAccount(), after.isEmpty() ? std::nullopt : std::optional(after));
        QCOMPARE(analytics->calls, after.isEmpty() ? QStringList{} : identified(after));
        QCOMPARE(crashReports.reportedUser(), after.isEmpty() ? std::nullopt : std::optional(after));
    }

    // A sign-in the authentication service rejected for good is forgotten, with the crash-report
    // identity, when the keyring holds no credential any more; evidence about an older credential than
    // the one stored changes nothing.
    void permanentAuthLoss_data() {
        QTest::addColumn<bool>("evidenceIsCurrent");
        QTest::addColumn<bool>("forgotten");
        QTest::newRow("the current sign-in") << true << true;
        QTest::newRow("an older sign-in") << false << false;
    }
    void permanentAuthLoss() {
        QFETCH(bool, evidenceIsCurrent);
        QFETCH(bool, forgotten);
        const QString user = QStringLiteral("user-lost");
        const QUuid older = mainProgramSignsIn(user);
        helperRereads();
        QUuid current = older;
        if (!evidenceIsCurrent) {
            // The main program signed in again meanwhile; the helper follows.
            current = mainProgramSignsIn(user);
            helperRereads();
        } else {
            mainProgramSignsOut();
        }
        QCOMPARE(AccountClient::shared().currentCredentialGeneration(), std::optional(current));
        CrashReporter::shared().setAccountUser(user);

        CommonAuth::AuthLossEvidence evidence;
        evidence.reason = CommonAuth::AuthLossReason::refreshRejected401;
        evidence.credentialGeneration = older;
        TestSupport::await(MenuBarAppDelegate::handlePermanentAuthLoss(evidence));
        QCOMPARE(helperAccount(), forgotten ? std::nullopt : std::optional(user));
        QCOMPARE(crashReports.reportedUser(), forgotten ? std::nullopt : std::optional(user));
        QVERIFY(analytics->calls.isEmpty());
    }
};

ORVO_TEST_MAIN(tst_HelperServiceWiring)
#include "tst_HelperServiceWiring.moc"
