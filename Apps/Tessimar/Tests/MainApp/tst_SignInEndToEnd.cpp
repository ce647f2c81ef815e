#include "RecordingAnalyticsProvider.h"

#include <AnalyticsKit/Analytics.h>
#include <AnalyticsKit/CrashReporter.h>
#include <CommonAuth/AccountClient.h>
#include <CommonAuth/AuthClient.h>
#include <CommonAuth/TokenStorage.h>
#include <CommonKit/BundleInfo.h>
#include <Shared/Config/AppConfig.h>
#include <Shared/Config/ProgramBundleInfo.h>
#include <Shared/Config/ServiceOriginOverride.h>
#include <Shared/InterProcess/InterProcessChannel.h>
#include <Shared/Services/ServiceClientWiring.h>
#include <TestSupport/Await.h>
#include <TestSupport/PrivateDisplayTestMain.h>
#include <TestSupport/QuickItems.h>
#include <TestSupport/RefusingPort.h>
#include <TestSupport/SignedInAccount.h>
#include <TestSupport/StandInAuthService.h>
#include <TestSupport/StandInBackEnd.h>
#include <TestSupport/TestServices.h>

#include <QApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include <MainApp/App/AppDelegate.h>
#include <MainApp/App/TessimarLinuxApp.h>
#include <MainApp/Views/Root/ContentViewModel.h>
#include <MainApp/Views/Root/MainScene.h>
#include <csignal>

using OrvoKeyboard::AppConfig;
using OrvoKeyboard::ContentViewModel;
using OrvoKeyboard::InterProcessChannel;
using OrvoKeyboard::TessimarLinuxApp;
using TestSupport::findItem;
using TestSupport::isShown;

namespace {

TestSupport::PrivateXDisplay* display = nullptr;
constexpr int limit = 60'000;
const QString address = QStringLiteral("ada@example.org");

// The line the stub helper prints when the main program tells it to follow the signed-in account.
QByteArray syncIdentityLine() {
    return "received " + AppConfig::commandNotification().toUtf8() + " " +
           ContentViewModel::syncAnalyticsIdentityCommand.toUtf8();
}

} // namespace

// The main program as its entry builds it (the delegate, the live runtime and the main window), signed
// out, with every service at the authentication stand-in and a stub as the helper it launches: the user types
// the address and the code "123456" into the sign-in page, which gives way to the onboarding; only then is
// the helper told to follow the account, do crash reports carry it and is the sign-in counted, once, for the
// account the receipt names.
class tst_SignInEndToEnd : public QObject {
    Q_OBJECT

    TestSupport::StandInBackEnd backEnd;
    TestSupport::StandInAuthService authService{backEnd};
    TestSupport::RefusingPort reportService;
    TestSupport::CrashReportProbe crashReports;
    std::shared_ptr<RecordingAnalyticsProvider> analytics = std::make_shared<RecordingAnalyticsProvider>();
    QProcess stubHelper;
    QByteArrayList stubHeard;
    std::unique_ptr<InterProcessChannel> channel;
    std::unique_ptr<OrvoKeyboard::AppDelegate> delegate;
    std::unique_ptr<TessimarLinuxApp::Runtime> runtime;

    QQuickItem* item(const QString& name) const {
        return findItem(runtime->scene->window()->contentItem(), name);
    }

    // Types `text` into the page's field `name` and submits it with Return.
    void submit(const QString& name, const QString& text) {
        QQuickItem* field = item(name);
        QVERIFY2(QTest::qWaitFor([&] { return isShown(field = item(name)); }, limit), qPrintable(name));
        field->forceActiveFocus();
        QQuickWindow& window = *runtime->scene->window();
        TestSupport::typeText(window, text);
        QCOMPARE(field->property("text").toString(), text);
        TestSupport::sendKey(window, Qt::Key_Return);
    }

private Q_SLOTS:
    void initTestCase() {
        for (const auto service : {TestSupport::Service::SessionBus, TestSupport::Service::SecretService})
            QVERIFY2(TestSupport::serviceAvailable(service), "a service of the harness is missing");
        // The program's own identity, with every service origin at the stand-in.
        QProcessEnvironment environment;
        QJsonObject origins;
        for (const QString& key : OrvoKeyboard::ServiceOriginOverride::keys())
            origins.insert(key, backEnd.baseUrl().toString(QUrl::RemovePath | QUrl::StripTrailingSlash));
        environment.insert(OrvoKeyboard::ServiceOriginOverride::environmentVariable,
                           QString::fromUtf8(QJsonDocument(origins).toJson(QJsonDocument::Compact)));
        CommonKit::BundleInfo::setMain(OrvoKeyboard::ServiceOriginOverride::applied(
            OrvoKeyboard::ProgramBundleInfo::builtIn(
                OrvoKeyboard::ProgramBundleInfo::Program::mainApplication),
            environment));

        // Reports wait at a service that refuses them, where the probe reads the user they carry; the
        // program's own configuration of the reporter comes second and changes nothing.
        AnalyticsKit::CrashReporter::Configuration reports;
        reports.dsn = reportService.url(QStringLiteral("/api/1/envelope/")).toString();
        reports.environment = reports.appVariant = reports.buildType = QStringLiteral("official");
        reports.release = QStringLiteral("sign-in-test@1.0.0+1");
        reports.dist = QStringLiteral("1");
        reports.platform = QStringLiteral("linux");
        reports.appVersion = QStringLiteral("1.0.0");
        // The developer policy keeps the user on the report, where the probe reads it.
        reports.privacyPolicy = AnalyticsKit::AnalyticsPrivacyPolicy::developer;
        reports.reportsDirectory = TestSupport::scratchPath(QStringLiteral("crash-reports"));
        AnalyticsKit::CrashReporter::shared().configure(reports);

        // Signed out, whatever an earlier program left in the keyring the test services share.
        CommonAuth::TokenStorage(OrvoKeyboard::ServiceClientWiring::sharedKeychain(),
                                 OrvoKeyboard::ServiceClientWiring::credentialLockPath())
            .clearPlatformToken();

        channel = std::make_unique<InterProcessChannel>(InterProcessChannel::Role::mainApplication);
        QVERIFY(channel->isRegistered());
        // The helper the program launches once its store is open is the stand-in, which owns the helper's
        // name and channel and prints what it hears.
        OrvoKeyboard::AppDelegate::Collaborators collaborators;
        collaborators.channel = channel.get();
        collaborators.helperLauncher.locate = [] {
            return std::optional<OrvoKeyboard::HelperExecutable::Location>(
                {QStringLiteral(ORVO_STUB_HELPER), QStringLiteral("TestSetting")});
        };
        collaborators.helperLauncher.start =
            [this](const QString& path, QString*) -> std::optional<OrvoKeyboard::HelperLauncher::Started> {
            QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
            environment.insert(QStringLiteral("ASAN_OPTIONS"),
                               environment.value(QStringLiteral("ASAN_OPTIONS")) +
                                   QStringLiteral(":detect_leaks=0"));
            stubHelper.setProcessEnvironment(environment);
            stubHelper.start(path);
            if (!stubHelper.waitForReadyRead(limit) || stubHelper.readLine().trimmed() != "ready")
                return std::nullopt;
            connect(&stubHelper, &QProcess::readyReadStandardOutput, this, [this] {
                while (stubHelper.canReadLine())
                    stubHeard.append(stubHelper.readLine().trimmed());
            });
            return OrvoKeyboard::HelperLauncher::Started{stubHelper.processId(), nullptr};
        };
        delegate = std::make_unique<OrvoKeyboard::AppDelegate>(std::move(collaborators));
        delegate->applicationWillFinishLaunching();
        runtime = std::make_unique<TessimarLinuxApp::Runtime>();
        TestSupport::await(TessimarLinuxApp::finishLaunching(*delegate, *runtime, channel.get()));
        QVERIFY(runtime->live && runtime->scene && runtime->scene->window());
        QVERIFY(!CommonAuth::AccountClient::shared().isLoggedIn());
        QCOMPARE(stubHelper.state(), QProcess::Running);
        // The product-analytics back end, as the program configured the facade: identifying a user makes
        // that user the distinct identifier.
        analytics->identifyingSetsDistinct = true;
        AnalyticsKit::Analytics::shared().configure({analytics});
        QVERIFY(AnalyticsKit::Analytics::shared().isAnalyticsEnabled());
    }

    void cleanupTestCase() {
        CommonAuth::AuthClient::shared().stopPeriodicRefresh();
        runtime.reset();
        delegate.reset();
        channel.reset();
        if (stubHelper.state() != QProcess::NotRunning) {
            ::kill(pid_t(stubHelper.processId()), SIGTERM);
            QVERIFY(stubHelper.waitForFinished(limit));
        }
    }

    void addressAndCodeOpenTheOnboarding() {
        ContentViewModel& content = runtime->scene->content();
        QCOMPARE(content.gate(), ContentViewModel::Gate::login);
        QVERIFY(isShown(item(QStringLiteral("loginView"))));
        // What had happened when the gate moved on.
        std::optional<bool> syncHeardAtSwitch;
        std::optional<QString> crashUserAtSwitch;
        connect(&content, &ContentViewModel::gateChanged, this, [&] {
            if (content.gate() != ContentViewModel::Gate::onboarding || syncHeardAtSwitch)
                return;
            syncHeardAtSwitch = stubHeard.contains(syncIdentityLine());
            crashUserAtSwitch = crashReports.reportedUser().value_or(QStringLiteral("<none>"));
        });

        submit(QStringLiteral("emailField"), address);
        submit(QStringLiteral("codeField"), QStringLiteral("123456"));
        QVERIFY(QTest::qWaitFor([&] { return isShown(item(QStringLiteral("onboardingView"))); }, limit));
        QCOMPARE(content.gate(), ContentViewModel::Gate::onboarding);
        QVERIFY(QTest::qWaitFor([&] { return !item(QStringLiteral("loginView")); }, limit));
        const std::optional<CommonAuth::AccountInfo> account =
            CommonAuth::AccountClient::shared().accountInfo();
        QVERIFY(account);
        QCOMPARE(account->email, address);

        // The identity follows once the page is gone.
        QCOMPARE(syncHeardAtSwitch, std::optional(false));
        QCOMPARE(crashUserAtSwitch, std::optional(QStringLiteral("<none>")));
        QVERIFY(QTest::qWaitFor([&] { return stubHeard.count(syncIdentityLine()) == 1; }, limit));
        QCOMPARE(crashReports.reportedUser(), std::optional(account->userId));
        // Counted once: the receipt names the persisted account, analytics are on and the distinct
        // identifier is that account.
        QTRY_COMPARE_WITH_TIMEOUT(analytics->eventNames().count(QStringLiteral("auth_completed")), 1, limit);
        QCOMPARE(AnalyticsKit::Analytics::shared().distinctId(), std::optional(account->userId));
    }
};

int main(int argc, char** argv) {
    return runOnPrivateDisplay<tst_SignInEndToEnd, QApplication>(argc, argv, display);
}

#include "tst_SignInEndToEnd.moc"
