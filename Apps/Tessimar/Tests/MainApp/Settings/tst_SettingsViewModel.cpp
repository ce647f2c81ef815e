#include "RecordingAnalyticsProvider.h"
#include "Settings/SettingsFixture.h"
#include "SignInHarness.h"

#include <AnalyticsKit/Analytics.h>
#include <CommonAuth/AuthError.h>
#include <CommonKit/BundleInfo.h>
#include <TessimarCore/Models/LocalizedStrings.h>
#include <TestSupport/CapturingLog.h>
#include <TestSupport/StandInReply.h>
#include <TestSupport/TestMain.h>

#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QProcess>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <MainApp/Views/Settings/SettingsViewModel.h>

using namespace OrvoKeyboard;

namespace {

const QString deleteRoute = QStringLiteral("platform-auth/delete-account");
const QString email = QStringLiteral("settings@example.com");

// Notes the order in which the identities are forgotten.
class OrderedAnalyticsProvider : public RecordingAnalyticsProvider {
public:
    explicit OrderedAnalyticsProvider(QStringList& steps)
        : m_steps(steps) {}
    void reset() override {
        RecordingAnalyticsProvider::reset();
        m_steps.append(QStringLiteral("analytics"));
    }

private:
    QStringList& m_steps;
};

QVariantMap snapshot(CommonSettings::UserDefaults& defaults) {
    defaults.synchronize();
    QVariantMap values;
    for (const QString& key : defaults.keys())
        values.insert(key, defaults.object(key));
    return values;
}

// Breaks the platform credential's lock, so that signing out cannot remove the credential.
void breakSignOut(SignInHarness& harness) {
    harness.authClient->configure(CommonAuth::AuthClient::Configuration{
        {CommonAuth::AuthEnvironment::Name::production, harness.backEnd.baseUrl()},
        harness.keychain,
        harness.lockPath + QStringLiteral(".missing/lock"),
        QStringLiteral("mac_main_app"),
        CommonAuth::AuthClient::AuthenticationPolicy::registeredOnly});
}

} // namespace

// The settings page's model over a real App Group suite and standard defaults, the session bus with a
// fake helper and the account service's stand-in: what the page asks the helper and when, the permission
// it keeps, the general card's stored settings (the taskbar through a scripted controller, the start at
// login through a real autostart entry), the restart question, signing out and deleting the account, and
// the addresses of the about card.
class tst_SettingsViewModel : public QObject {
    Q_OBJECT

    std::unique_ptr<SettingsFixture> fixture;
    QStringList steps;
    std::shared_ptr<OrderedAnalyticsProvider> provider;
    std::unique_ptr<AnalyticsKit::Analytics> analytics;

    SettingsViewModel::Collaborators collaborators(SignInHarness* harness = nullptr) {
        SettingsViewModel::Collaborators made = fixture->collaborators();
        made.analytics = analytics.get();
        made.clearCrashIdentity = [this] { steps.append(QStringLiteral("crash")); };
        if (harness)
            made.account = harness->account.get();
        return made;
    }
    // The page as the window makes it; the activation's query has reached the helper.
    std::unique_ptr<SettingsViewModel> page(SettingsViewModel::Collaborators made) {
        auto model = std::make_unique<SettingsViewModel>(std::move(made));
        if (fixture->heardByHelper() != QStringList{QStringLiteral("queryPermissionStatus")})
            return nullptr;
        fixture->heard.clear();
        return model;
    }

private Q_SLOTS:
    void initTestCase() {
        ORVO_REQUIRE_SERVICE(TestSupport::Service::SessionBus);
        ORVO_REQUIRE_SERVICE(TestSupport::Service::SecretService);
        fixture = std::make_unique<SettingsFixture>(QStringLiteral("settingsviewmodel"));
        QVERIFY(fixture->channels.isRegistered());
    }
    void init() {
        fixture->reset();
        steps.clear();
        provider = std::make_shared<OrderedAnalyticsProvider>(steps);
        analytics = std::make_unique<AnalyticsKit::Analytics>();
        analytics->configure({provider});
    }
    void cleanupTestCase() { fixture.reset(); }

    // ---- Activation and permission ----

    void activationAsksOnceAndShowsTheStoredSwitches() {
        TessimarCore::ShortcutConfiguration stored =
            TessimarCore::ShortcutConfiguration::defaultConfiguration();
        stored.handsFreeEnabled = false;
        stored.enableBackupShortcuts = true;
        stored.save(AppConfig::appGroupId());
        SettingsViewModel model(collaborators());
        QCOMPARE(fixture->heardByHelper(), QStringList{QStringLiteral("queryPermissionStatus")});
        const ShortcutSettings& shortcuts = *model.shortcuts();
        QVERIFY(!shortcuts.isInitialLoad());
        QVERIFY(!shortcuts.handsFreeShortcutEnabled());
        QVERIFY(shortcuts.enableBackupShortcuts());
        QVERIFY(shortcuts.voiceInputShortcutEnabled());
        QVERIFY(shortcuts.translationShortcutEnabled());
        QVERIFY(shortcuts.voiceEditShortcutEnabled());
        // Reading saved nothing.
        QCOMPARE(SettingsFixture::storedShortcuts(), SettingsFixture::json(stored));
    }

    void becomingActiveAsksAgain() {
        const auto model = page(collaborators());
        QVERIFY(model);
        Q_EMIT qGuiApp->applicationStateChanged(Qt::ApplicationActive);
        Q_EMIT qGuiApp->applicationStateChanged(Qt::ApplicationInactive);
        QCOMPARE(fixture->heardByHelper(), QStringList{QStringLiteral("queryPermissionStatus")});
        // A page that is not the shown one asks nothing.
        model->setActive(false);
        fixture->heard.clear();
        Q_EMIT qGuiApp->applicationStateChanged(Qt::ApplicationActive);
        QCOMPARE(fixture->heardByHelper(), QStringList());
        // Shown again: the activation runs again.
        model->setActive(true);
        QCOMPARE(fixture->heardByHelper(), QStringList{QStringLiteral("queryPermissionStatus")});
    }

    void theHelpersAnswersSetThePermission_data() {
        QTest::addColumn<QStringList>("reports");
        QTest::addColumn<std::optional<bool>>("granted");
        QTest::addColumn<bool>("showsGuidance");
        QTest::addRow("none yet") << QStringList() << std::optional<bool>() << true;
        QTest::addRow("granted") << QStringList{"accessibility:granted"} << std::optional(true) << false;
        QTest::addRow("denied after granted")
            << QStringList{"accessibility:granted", "accessibility:denied"} << std::optional(false) << true;
        QTest::addRow("a microphone status changes nothing")
            << QStringList{"accessibility:granted", "microphone:denied"} << std::optional(true) << false;
        QTest::addRow("another text changes nothing")
            << QStringList{"accessibility:denied", "accessibility:maybe"} << std::optional(false) << true;
    }
    void theHelpersAnswersSetThePermission() {
        QFETCH(QStringList, reports);
        QFETCH(std::optional<bool>, granted);
        QFETCH(bool, showsGuidance);
        const auto model = page(collaborators());
        QVERIFY(model);
        for (const QString& report : reports)
            QVERIFY(fixture->helperReports(report));
        QCOMPARE(model->shortcuts()->helperAccessibilityGranted(), granted);
        QCOMPARE(model->shortcuts()->showsAccessibilityGuidance(), showsGuidance);
    }

    void aReportWithoutObjectChangesNothing() {
        const auto model = page(collaborators());
        QVERIFY(model);
        QVERIFY(fixture->helperReports(QStringLiteral("accessibility:granted")));
        fixture->channels.helper.post(AppConfig::permissionStatusNotification());
        QVERIFY(fixture->helperReports(QStringLiteral("microphone:granted")));
        QCOMPARE(model->shortcuts()->helperAccessibilityGranted(), std::optional(true));
    }

    void theGuidanceButtonOpensTheAccessibilitySettings() {
        const auto model = page(collaborators());
        QVERIFY(model);
        model->shortcuts()->openAccessibilitySettings();
        QCOMPARE(fixture->accessibilityOpened, 1);
    }

    // ---- General ----

    void theInterfaceLanguageIsStoredAsChosen() {
        const auto model = page(collaborators());
        QVERIFY(model);
        model->general()->setSelectedLanguage(QStringLiteral("zh-Hant-HK"));
        AppConfig::sharedDefaults()->synchronize();
        QCOMPARE(AppConfig::sharedDefaults()->string(AppConfig::selectedLanguageKey),
                 std::optional<QString>(QStringLiteral("zh-Hant-HK")));
        QCOMPARE(fixture->heardByHelper(), QStringList());
    }

    void theAppearanceIsStoredAndApplied() {
        const auto model = page(collaborators());
        QVERIFY(model);
        QCOMPARE(model->general()->appearance(), QStringLiteral("system"));
        model->general()->setAppearance(QStringLiteral("dark"));
        QCOMPARE(AppConfig::standardDefaults()->string(QStringLiteral("appearance")),
                 std::optional<QString>(QStringLiteral("dark")));
        QCOMPARE(fixture->appearances, QStringList{QStringLiteral("dark")});
    }

    void theTaskbarSwitch_data() {
        QTest::addColumn<bool>("accepts");
        QTest::addColumn<bool>("stored");
        QTest::addColumn<QStringList>("heard");
        QTest::addColumn<bool>("showsError");
        QTest::addRow("switched off: stored and posted")
            << true << false << QStringList{"command dockVisibilityChanged false"} << false;
        QTest::addRow("refused: stays on, nothing posted, the alert shows")
            << false << true << QStringList() << true;
    }
    void theTaskbarSwitch() {
        QFETCH(bool, accepts);
        QFETCH(bool, stored);
        QFETCH(QStringList, heard);
        QFETCH(bool, showsError);
        const auto model = page(collaborators());
        QVERIFY(model);
        fixture->taskbarAccepts = accepts;
        QSignalSpy shown(model->general(), &GeneralSettings::showInDockChanged);
        model->general()->updateDockVisibility(false);
        QCOMPARE(model->general()->showInDock(), stored);
        QCOMPARE(AppConfig::sharedDefaults()->contains(AppConfig::showInDockPreferenceKey), accepts);
        QCOMPARE(model->general()->showDockVisibilityError(), showsError);
        QCOMPARE(fixture->heardByHelper(), heard);
        // Either way the switch shows the stored choice again.
        QCOMPARE(shown.size(), 1);
        model->general()->dismissDockVisibilityError();
        QVERIFY(!model->general()->showDockVisibilityError());
    }

    // The taskbar already without an entry still counts as success.
    void aTaskbarAlreadyInPlaceSucceeds() {
        fixture->policy = TaskbarVisibilityController::Policy::accessory;
        fixture->taskbarAccepts = false;
        const auto model = page(collaborators());
        QVERIFY(model);
        model->general()->updateDockVisibility(false);
        QVERIFY(!model->general()->showInDock());
        QCOMPARE(fixture->heardByHelper(),
                 QStringList{QStringLiteral("command dockVisibilityChanged false")});
    }

    void launchAtLoginFollowsTheAutostartEntry() {
        const auto model = page(collaborators());
        QVERIFY(model);
        const QVariantMap shared = snapshot(*AppConfig::sharedDefaults());
        const QVariantMap standard = snapshot(*AppConfig::standardDefaults());
        QVERIFY(!model->general()->launchAtLogin());
        model->general()->setLaunchAtLogin(true);
        QVERIFY(model->general()->launchAtLogin());
        QVERIFY(AppConfig::standardDefaults()->boolValue(GeneralSettings::launchAtLoginKey));
        QVERIFY(QFile::exists(fixture->autostartPath));
        QProcess validate;
        validate.start(QStringLiteral("desktop-file-validate"), {fixture->autostartPath});
        QVERIFY(validate.waitForFinished());
        QVERIFY2(validate.exitCode() == 0 && validate.readAllStandardOutput().isEmpty(),
                 qPrintable(QString::fromUtf8(validate.readAllStandardError())));
        QFile entry(fixture->autostartPath);
        QVERIFY(entry.open(QIODevice::ReadOnly));
        QVERIFY(entry.readAll().contains("Exec=\"/opt/orvo keyboard/bin/OrvoKeyboard\"\n"));

        model->general()->setLaunchAtLogin(false);
        QVERIFY(!model->general()->launchAtLogin());
        QVERIFY(!QFile::exists(fixture->autostartPath));
        QCOMPARE(AppConfig::standardDefaults()->object(GeneralSettings::launchAtLoginKey), QVariant(false));
        QVariantMap standardAfter = snapshot(*AppConfig::standardDefaults());
        standardAfter.remove(GeneralSettings::launchAtLoginKey);
        QCOMPARE(standardAfter, standard);
        QCOMPARE(snapshot(*AppConfig::sharedDefaults()), shared);
        QCOMPARE(fixture->heardByHelper(), QStringList());
    }

    void theSwitchShowsWhetherTheEntryExists_data() {
        QTest::addColumn<bool>("storedFlag");
        QTest::addColumn<bool>("entry");
        QTest::addRow("a flag without an entry is put right") << true << false;
        QTest::addRow("an entry without a flag is shown") << false << true;
        QTest::addRow("both agree") << true << true;
    }
    void theSwitchShowsWhetherTheEntryExists() {
        QFETCH(bool, storedFlag);
        QFETCH(bool, entry);
        AppConfig::standardDefaults()->set(storedFlag, GeneralSettings::launchAtLoginKey);
        if (entry)
            QVERIFY(
                XdgAutostartEntry(fixture->autostartPath, QStringLiteral("x"), QStringLiteral("/bin/true"))
                    .install());
        const auto model = page(collaborators());
        QVERIFY(model);
        QCOMPARE(model->general()->launchAtLogin(), entry);
        QCOMPARE(AppConfig::standardDefaults()->boolValue(GeneralSettings::launchAtLoginKey), entry);
    }

    void aPathNoEntryCanHoldIsRefused() {
        SettingsViewModel::Collaborators made = collaborators();
        made.autostart =
            XdgAutostartEntry(fixture->autostartPath, QStringLiteral("x"), QStringLiteral("/a\nb"));
        const auto model = page(std::move(made));
        QVERIFY(model);
        const auto log = TestSupport::CapturingLog::install();
        model->general()->setLaunchAtLogin(true);
        TestSupport::CapturingLog::uninstall();
        QVERIFY(!model->general()->launchAtLogin());
        QVERIFY(!QFile::exists(fixture->autostartPath));
        QCOMPARE(log->count(QStringLiteral("Failed to write the autostart entry")), 1);
    }

    // ---- The restart question ----

    void aNewLanguageAsksToRestartAndLaterAcceptsIt() {
        AppConfig::sharedDefaults()->set(QStringLiteral("en"), AppConfig::selectedLanguageKey);
        const auto model = page(collaborators());
        QVERIFY(model);
        QCOMPARE(model->languageRestart()->previousLanguage(), QStringLiteral("en"));
        model->general()->setSelectedLanguage(QStringLiteral("ja"));
        QVERIFY(model->languageRestart()->showRestartAlert());
        model->languageRestart()->restartLater(model->general()->selectedLanguage());
        QVERIFY(!model->languageRestart()->showRestartAlert());
        QCOMPARE(model->languageRestart()->previousLanguage(), QStringLiteral("ja"));
        QCOMPARE(AppConfig::sharedDefaults()->string(AppConfig::selectedLanguageKey),
                 std::optional<QString>(QStringLiteral("ja")));
    }

    // ---- Account ----

    void theAccountRow_data() {
        QTest::addColumn<bool>("signedIn");
        QTest::addColumn<QString>("shown");
        QTest::addRow("signed in") << true << email;
        QTest::addRow("no address shows a dash") << false << QStringLiteral("\u2014");
    }
    void theAccountRow() {
        QFETCH(bool, signedIn);
        QFETCH(QString, shown);
        SignInHarness harness(QStringLiteral("account-row"));
        if (signedIn)
            QVERIFY(harness.signIn(email));
        const auto model = page(collaborators(&harness));
        QVERIFY(model);
        QCOMPARE(model->account()->email(), shown);
        QCOMPARE(model->account()->isLoggedIn(), signedIn);
    }

    void signingOutForgetsTheIdentitiesThenTellsTheHelper() {
        SignInHarness harness(QStringLiteral("sign-out"));
        QVERIFY(harness.signIn(email));
        const auto model = page(collaborators(&harness));
        QVERIFY(model);
        AccountSettings& account = *model->account();
        account.requestLogout();
        QVERIFY(account.showLogoutAlert());
        account.confirmLogout();
        QVERIFY(!account.showLogoutAlert());
        QTRY_VERIFY(!harness.account->isLoggedIn());
        QCOMPARE(steps, (QStringList{"analytics", "crash"}));
        QCOMPARE(fixture->heardByHelper(), QStringList{QStringLiteral("command resetAnalyticsIdentity")});
        QVERIFY(!account.isLoggedIn());
    }

    // The helper holds the credential lock for three seconds: the sign-out waits for it off the main
    // thread, so the window keeps serving its event loop (a 10 ms timer), and then signs out as always.
    void aSignOutWaitingForTheCredentialLockLeavesTheWindowResponsive() {
        SignInHarness harness(QStringLiteral("sign-out-waits"));
        QVERIFY(harness.signIn(email));
        const auto model = page(collaborators(&harness));
        QVERIFY(model);
        QProcess helper;
        helper.start(QStringLiteral("flock"), {harness.lockPath, QStringLiteral("sh"), QStringLiteral("-c"),
                                               QStringLiteral("echo held; sleep 3")});
        QVERIFY(helper.waitForReadyRead(10000));
        QElapsedTimer clock;
        qint64 lastTick = 0;
        qint64 worstGap = 0;
        QTimer ticks;
        ticks.setTimerType(Qt::PreciseTimer);
        connect(&ticks, &QTimer::timeout, this, [&] {
            worstGap = std::max(worstGap, clock.elapsed() - lastTick);
            lastTick = clock.elapsed();
        });
        clock.start();
        ticks.start(10);
        model->account()->requestLogout();
        model->account()->confirmLogout();
        QTRY_VERIFY_WITH_TIMEOUT(!harness.account->isLoggedIn(), 30000);
        ticks.stop();
        // The sign-out could only end once the helper let go of the lock.
        QVERIFY2(clock.elapsed() >= 2500,
                 qPrintable(QStringLiteral("signed out after %1 ms").arg(clock.elapsed())));
        QVERIFY(helper.state() == QProcess::NotRunning || helper.waitForFinished(10000));
        QCOMPARE(steps, (QStringList{"analytics", "crash"}));
        QVERIFY2(worstGap < 500, qPrintable(QStringLiteral("worst gap %1 ms").arg(worstGap)));
    }

    void aFailedSignOutShowsItsErrorEachTime() {
        SignInHarness harness(QStringLiteral("sign-out-fails"));
        QVERIFY(harness.signIn(email));
        breakSignOut(harness);
        const auto model = page(collaborators(&harness));
        QVERIFY(model);
        AccountSettings& account = *model->account();
        for (int attempt = 0; attempt < 2; ++attempt) {
            account.requestLogout();
            account.confirmLogout();
            QTRY_COMPARE(account.logoutError(),
                         std::optional(CommonAuth::AuthError::storageError().errorDescription()));
            account.dismissLogoutError();
            QCOMPARE(account.logoutError(), std::nullopt);
        }
        QVERIFY(harness.account->isLoggedIn());
        QCOMPARE(steps, QStringList());
        QCOMPARE(fixture->heardByHelper(), QStringList());
    }

    void aPreviewOrACancelSignsNothingOut_data() {
        QTest::addColumn<bool>("preview");
        QTest::addRow("cancel") << false;
        QTest::addRow("preview") << true;
    }
    void aPreviewOrACancelSignsNothingOut() {
        QFETCH(bool, preview);
        SignInHarness harness(QStringLiteral("sign-out-kept"));
        QVERIFY(harness.signIn(email));
        SettingsViewModel::Collaborators made = collaborators(&harness);
        if (preview)
            made.mode = AppRuntime::Mode::preview;
        const auto model = page(std::move(made));
        QVERIFY(model);
        model->account()->requestLogout();
        if (preview)
            model->account()->confirmLogout();
        else
            model->account()->cancelLogout();
        QVERIFY(!model->account()->showLogoutAlert());
        QVERIFY(harness.account->isLoggedIn());
        QCOMPARE(steps, QStringList());
        QCOMPARE(fixture->heardByHelper(), QStringList());
    }

    // ---- Data controls ----

    void whileTheDeletionRunsTheButtonIgnoresClicks_data() {
        QTest::addColumn<bool>("closesThePage");
        QTest::addRow("the page stays") << false;
        QTest::addRow("the page closes while the request is held") << true;
    }
    void whileTheDeletionRunsTheButtonIgnoresClicks() {
        QFETCH(bool, closesThePage);
        SignInHarness harness(QStringLiteral("delete"));
        QVERIFY(harness.signIn(email));
        auto model = page(collaborators(&harness));
        QVERIFY(model);
        harness.backEnd.enqueue("POST", deleteRoute, TestSupport::StandInReply::hold());
        AccountSettings* account = model->account();
        account->requestDeleteAccount();
        QVERIFY(account->showDeleteConfirmation());
        account->confirmDeleteAccount();
        QVERIFY(!account->showDeleteConfirmation());
        QVERIFY(harness.backEnd.waitForRequests(deleteRoute, 1));
        QVERIFY(account->isProcessing());
        account->requestDeleteAccount();
        QVERIFY(!account->showDeleteConfirmation());
        if (closesThePage)
            model.reset();
        harness.backEnd.releaseHeld(deleteRoute);
        QVERIFY(QTest::qWaitFor([&] { return !harness.account->isLoggedIn(); }));
        QCOMPARE(fixture->heardByHelper(), QStringList{QStringLiteral("command resetAnalyticsIdentity")});
        QCOMPARE(steps, (QStringList{"analytics", "crash"}));
        QCOMPARE(harness.backEnd.requestCount(deleteRoute), 1);
        if (model) {
            QVERIFY(!model->account()->isLoggedIn());
            QCOMPARE(model->account()->deleteError(), std::nullopt);
        }
    }

    void aFailedDeletionShowsTheAlertOnceAndLogs() {
        SignInHarness harness(QStringLiteral("delete-fails"));
        QVERIFY(harness.signIn(email));
        const auto model = page(collaborators(&harness));
        QVERIFY(model);
        harness.backEnd.enqueue(
            "POST", deleteRoute,
            TestSupport::StandInReply::serviceError(500, QStringLiteral("internal_error"),
                                                    QStringLiteral("The service failed")));
        AccountSettings& account = *model->account();
        const auto log = TestSupport::CapturingLog::install();
        account.requestDeleteAccount();
        account.confirmDeleteAccount();
        QVERIFY(QTest::qWaitFor([&] { return account.deleteError().has_value(); }));
        QVERIFY(QTest::qWaitFor([&] { return !account.isProcessing(); }));
        TestSupport::CapturingLog::uninstall();
        QCOMPARE(log->countContaining(QStringLiteral("Account deletion failed: ")), 1);
        QVERIFY(!account.deleteError()->isEmpty());
        QVERIFY(harness.account->isLoggedIn());
        QCOMPARE(steps, QStringList());
        QCOMPARE(fixture->heardByHelper(), QStringList());
        account.dismissDeleteError();
        QCOMPARE(account.deleteError(), std::nullopt);
        // The button works again.
        account.requestDeleteAccount();
        QVERIFY(account.showDeleteConfirmation());
    }

    void cancellingTheDeletionSendsNothing() {
        SignInHarness harness(QStringLiteral("delete-cancelled"));
        QVERIFY(harness.signIn(email));
        const auto model = page(collaborators(&harness));
        QVERIFY(model);
        model->account()->requestDeleteAccount();
        model->account()->cancelDeleteAccount();
        QVERIFY(!model->account()->showDeleteConfirmation());
        QCOMPARE(fixture->heardByHelper(), QStringList());
        QCOMPARE(harness.backEnd.requestCount(deleteRoute), 0);
        QVERIFY(harness.account->isLoggedIn());
    }

    // ---- About ----

    void aLanguageWithAPrefixGivesItToEveryAddress() {
        AppConfig::sharedDefaults()->set(QStringLiteral("ja"), AppConfig::selectedLanguageKey);
        const auto model = page(collaborators());
        QVERIFY(model);
        const AboutSettings& about = *model->about();
        for (const QUrl& url :
             {about.releasesUrl(), about.websiteUrl(), about.supportUrl(), about.privacyUrl(),
              about.termsUrl(), about.dataControlsUrl(), AppConfig::downloadURL()})
            QVERIFY2(url.path().startsWith(QStringLiteral("/ja")), qPrintable(url.toString()));
        QSignalSpy links(model->about(), &AboutSettings::linksChanged);
        model->general()->setSelectedLanguage(QStringLiteral("en"));
        QCOMPARE(links.size(), 1);
        QVERIFY(!about.supportUrl().path().startsWith(QStringLiteral("/ja")));
    }

    void theAboutCardsActions() {
        int resets = 0;
        SettingsViewModel::Collaborators made = collaborators();
        made.resetOnboarding = [&resets] { ++resets; };
        const auto model = page(std::move(made));
        QVERIFY(model);
        AboutSettings& about = *model->about();
        QVERIFY(!about.canCheckForUpdates());
        about.sendFeedback();
        QCOMPARE(fixture->opened.size(), 1);
        QCOMPARE(fixture->opened.first().scheme(), QStringLiteral("mailto"));
        about.openLink(about.termsUrl());
        QCOMPARE(fixture->opened.last(), about.termsUrl());
        about.requestResetOnboarding();
        about.cancelResetOnboarding();
        QCOMPARE(resets, 0);
        about.requestResetOnboarding();
        const auto log = TestSupport::CapturingLog::install();
        about.confirmResetOnboarding();
        TestSupport::CapturingLog::uninstall();
        QCOMPARE(resets, 1);
        QVERIFY(!about.showResetOnboardingAlert());
        QCOMPARE(log->count(QStringLiteral("Onboarding reset from settings")), 1);
    }

    void theVersionHasItsDefaults() {
        const CommonKit::BundleInfo kept = CommonKit::BundleInfo::main();
        CommonKit::BundleInfo empty = kept;
        empty.shortVersion.clear();
        empty.buildNumber.clear();
        CommonKit::BundleInfo::setMain(empty);
        const QString text = AboutSettings::versionText();
        CommonKit::BundleInfo::setMain(kept);
        QCOMPARE(text, QStringLiteral("1.0.0 (Build 1)"));
        QCOMPARE(AboutSettings::versionText(),
                 QStringLiteral("%1 (Build %2)").arg(kept.shortVersion, kept.buildNumber));
    }
};

ORVO_TEST_MAIN(tst_SettingsViewModel)
#include "tst_SettingsViewModel.moc"
