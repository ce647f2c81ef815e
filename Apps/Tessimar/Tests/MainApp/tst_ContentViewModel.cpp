#include "ProgramChannelPair.h"
#include "RecordingAnalyticsProvider.h"
#include "SignInHarness.h"

#include <AnalyticsKit/Analytics.h>
#include <CommonKit/BundleInfo.h>
#include <Shared/Config/AppConfig.h>
#include <TestSupport/Await.h>
#include <TestSupport/TestMain.h>

#include <QSignalSpy>
#include <QTest>
#include <QUuid>

#include <MainApp/Views/Root/ContentViewModel.h>

using CommonAuth::AccountLoginReceipt;
using OrvoKeyboard::AppConfig;
using OrvoKeyboard::ContentViewModel;
using OrvoKeyboard::LinuxSidebarTabState;
using OrvoKeyboard::SidebarTab;
using OrvoKeyboard::AppRuntime::Mode;
using Gate = ContentViewModel::Gate;
using TestSupport::await;

namespace {

// A sign-in asks the stand-in back end and writes the keyring: on a loaded machine each takes seconds.
constexpr int signInLimit = 30'000;

const QDateTime start = QDateTime::fromString(QStringLiteral("2025-03-04T09:15:02Z"), Qt::ISODate);

std::shared_ptr<CommonSettings::UserDefaults> freshDefaults() {
    return CommonSettings::UserDefaults::suite(QStringLiteral("standard-") +
                                               QUuid::createUuid().toString(QUuid::Id128));
}

// The root of the main window over an account, with analytics, defaults and a clock of its own, the
// helper's channel, and what it tells the crash reporter recorded.
struct Root {
    AnalyticsKit::Analytics analytics;
    std::shared_ptr<RecordingAnalyticsProvider> provider = std::make_shared<RecordingAnalyticsProvider>();
    std::shared_ptr<CommonSettings::UserDefaults> defaults = freshDefaults();
    QDateTime now = start;
    QStringList crashUsers;
    // The gate at each identification.
    QList<ContentViewModel::Gate> gatesWhenIdentified;
    int cleanUps = 0;
    std::unique_ptr<ContentViewModel> model;

    Root(CommonAuth::AccountClient& account, Mode mode = Mode::live,
         OrvoKeyboard::InterProcessChannel* channel = nullptr, const QVariantMap& flags = {},
         bool onboarded = false) {
        provider->flags = flags;
        analytics.configure({provider});
        if (onboarded)
            defaults->set(true, ContentViewModel::onboardingCompletedKey);
        ContentViewModel::Collaborators collaborators;
        collaborators.account = &account;
        collaborators.analytics = &analytics;
        collaborators.defaults = defaults;
        collaborators.mode = mode;
        collaborators.channel = channel;
        collaborators.setCrashReportUser = [this](const QString& userId) {
            crashUsers.append(userId);
            gatesWhenIdentified.append(model->gate());
        };
        collaborators.retentionCleanup = [this] { ++cleanUps; };
        collaborators.now = [this] { return now; };
        model = std::make_unique<ContentViewModel>(std::move(collaborators));
    }
};

} // namespace

Q_DECLARE_METATYPE(Gate)
Q_DECLARE_METATYPE(std::optional<QString>)

// The main window's root: the gates in their order, the version status and its alert, the pages' state
// per account, the onboarding's end and the identification after a sign-in.
class tst_ContentViewModel : public QObject {
    Q_OBJECT

    std::unique_ptr<SignInHarness> signedIn;
    std::unique_ptr<SignInHarness> signedOut;

private Q_SLOTS:
    void initTestCase() {
        ORVO_REQUIRE_SERVICE(TestSupport::Service::SecretService);
        ORVO_REQUIRE_SERVICE(TestSupport::Service::SessionBus);
        CommonKit::BundleInfo::setMain(
            {QStringLiteral("org.orvokeyboard.tests.root%1").arg(QCoreApplication::applicationPid()),
             QStringLiteral("2.0.0"),
             QStringLiteral("1"),
             {}});
        signedIn = std::make_unique<SignInHarness>(QStringLiteral("signed-in"));
        signedOut = std::make_unique<SignInHarness>(QStringLiteral("signed-out"));
        QVERIFY(signedIn->signIn());
        QVERIFY(signedIn->account->isLoggedIn());
    }

    void gates_data() {
        QTest::addColumn<bool>("signedIn");
        QTest::addColumn<bool>("onboarded");
        QTest::addColumn<QVariant>("minimum");
        QTest::addColumn<QVariant>("recommended");
        QTest::addColumn<Gate>("gate");
        QTest::addColumn<bool>("alert");
        const QVariant none;
        QTest::addRow("signed out and not onboarded shows the sign-in")
            << false << false << none << none << Gate::login << false;
        QTest::addRow("signed out with a minimum above still shows the sign-in")
            << false << true << QVariant("3.0.0") << none << Gate::login << false;
        QTest::addRow("signed in and not onboarded shows the onboarding, whatever the minimum")
            << true << false << QVariant("3.0.0") << none << Gate::onboarding << false;
        QTest::addRow("a minimum above the running version forces the update")
            << true << true << QVariant("2.0.1") << none << Gate::forcedUpdate << false;
        QTest::addRow("a minimum equal to the running version does not")
            << true << true << QVariant("2.0.0") << none << Gate::main << false;
        QTest::addRow("a minimum below shows the pages")
            << true << true << QVariant("1.9") << none << Gate::main << false;
        QTest::addRow("no flags show the pages") << true << true << none << none << Gate::main << false;
        QTest::addRow("a minimum that is a number is no minimum")
            << true << true << QVariant(3.0) << none << Gate::main << false;
        QTest::addRow("a minimum that is a bool is no minimum")
            << true << true << QVariant(true) << none << Gate::main << false;
        QTest::addRow("a recommended version above shows the alert")
            << true << true << none << QVariant("2.1.0") << Gate::main << true;
        QTest::addRow("a recommended version that is a number shows no alert")
            << true << true << none << QVariant(3) << Gate::main << false;
        QTest::addRow("a required and a recommended version force the update")
            << true << true << QVariant("3.0.0") << QVariant("3.1.0") << Gate::forcedUpdate << false;
    }
    void gates() {
        QFETCH(bool, signedIn);
        QFETCH(bool, onboarded);
        QFETCH(QVariant, minimum);
        QFETCH(QVariant, recommended);
        QFETCH(Gate, gate);
        QFETCH(bool, alert);
        QVariantMap flags;
        if (minimum.isValid())
            flags.insert(ContentViewModel::minimumVersionFlag, minimum);
        if (recommended.isValid())
            flags.insert(ContentViewModel::recommendedVersionFlag, recommended);
        Root root(*(signedIn ? this->signedIn : signedOut)->account, Mode::live, nullptr, flags, onboarded);
        root.model->appeared();
        QCOMPARE(root.model->gate(), gate);
        QCOMPARE(root.model->showRecommendedAlert(), alert);
        QCOMPARE(root.model->login() != nullptr, gate == Gate::login);
        QCOMPARE(root.cleanUps, 1);
    }

    // The flags reload or the program becomes active: the status follows at once.
    void theStatusFollowsTheFlags() {
        Root root(*signedIn->account, Mode::live, nullptr, {}, true);
        root.model->appeared();
        QCOMPARE(root.model->gate(), Gate::main);
        root.provider->flags.insert(ContentViewModel::minimumVersionFlag, QStringLiteral("9"));
        root.analytics.postFeatureFlagsDidUpdate();
        QVERIFY(QTest::qWaitFor([&root] { return root.model->gate() == Gate::forcedUpdate; }));
        root.provider->flags.clear();
        root.model->applicationDidBecomeActive();
        QCOMPARE(root.model->gate(), Gate::main);
        QCOMPARE(root.cleanUps, 2);
    }

    void later_data() {
        QTest::addColumn<QVariant>("recommended");
        QTest::addColumn<std::optional<QString>>("stored");
        QTest::addRow("a text flag is stored as dismissed")
            << QVariant("2.1.0") << std::optional<QString>("2.1.0");
        QTest::addRow("a flag that is no text stores nothing") << QVariant(2.1) << std::optional<QString>();
    }
    void later() {
        QFETCH(QVariant, recommended);
        QFETCH(std::optional<QString>, stored);
        Root root(*signedIn->account, Mode::live, nullptr,
                  {{ContentViewModel::recommendedVersionFlag, recommended}}, true);
        // A flag that is no text shows no alert; "common.later" may still be chosen from an earlier one.
        root.model->refreshVersionStatus();
        root.model->postponeRecommendedUpdate();
        QVERIFY(!root.model->showRecommendedAlert());
        QCOMPARE(root.defaults->string(ContentViewModel::dismissedRecommendedVersionKey), stored);
        root.model->refreshVersionStatus();
        QVERIFY(!root.model->showRecommendedAlert());
        // A newer recommendation shows the alert again.
        root.provider->flags.insert(ContentViewModel::recommendedVersionFlag, QStringLiteral("2.2.0"));
        root.model->refreshVersionStatus();
        QVERIFY(root.model->showRecommendedAlert());
    }

    void completingTheOnboardingTwiceTracksOnce() {
        Root root(*signedIn->account);
        QCOMPARE(root.model->gate(), Gate::onboarding);
        QCOMPARE(root.provider->screens, QStringList{"Onboarding"});
        root.model->completeOnboarding();
        root.model->completeOnboarding();
        QCOMPARE(root.model->gate(), Gate::main);
        QVERIFY(root.defaults->boolValue(ContentViewModel::onboardingCompletedKey));
        QCOMPARE(root.provider->eventNames(), QStringList{"onboarding_completed"});
        QCOMPARE(root.provider->screens, (QStringList{"Onboarding", "Dashboard"}));
        root.model->selection().setSelectedTab(SidebarTab::history);
        root.model->selection().setSelectedTab(SidebarTab::history);
        QCOMPARE(root.provider->screens.last(), QStringLiteral("History"));
        QCOMPARE(root.provider->screens.size(), 3);
    }

    void aPreviewSkipsCleanUpRefreshAndIdentification() {
        Root root(*signedIn->account, Mode::preview, nullptr, {{ContentViewModel::minimumVersionFlag, "9"}},
                  true);
        root.model->appeared();
        root.model->applicationDidBecomeActive();
        root.analytics.postFeatureFlagsDidUpdate();
        QTest::qWait(0);
        QCOMPARE(root.cleanUps, 0);
        QCOMPARE(root.model->gate(), Gate::main);
        const auto info = signedIn->account->accountInfo();
        await(root.model->loginAccepted(
            AccountLoginReceipt{info->userId, *signedIn->account->currentCredentialGeneration(), false, true},
            true));
        QVERIFY(root.crashUsers.isEmpty());
        QVERIFY(!root.provider->currentUserId());
    }

    // The pages keep their state across switches; another account or a sign-out starts them afresh.
    void theTabStateBelongsToOneAccount() {
        SignInHarness harness(QStringLiteral("tab-state"));
        QVERIFY(harness.signIn());
        Root root(*harness.account, Mode::live, nullptr, {}, true);
        LinuxSidebarTabState* first = root.model->sidebarTabState();
        first->setHistorySearchText(QStringLiteral("kiwi"));
        first->setDashboardChartDate(start.addDays(-3));
        root.model->selection().setSelectedTab(SidebarTab::history);
        root.model->selection().setSelectedTab(SidebarTab::dashboard);
        root.model->selection().setSelectedTab(SidebarTab::history);
        QCOMPARE(root.model->sidebarTabState(), first);
        QCOMPARE(first->historySearchText(), QStringLiteral("kiwi"));

        root.now = start.addDays(1);
        QSignalSpy replaced(root.model.get(), &ContentViewModel::sidebarTabStateChanged);
        QVERIFY(harness.signIn(QStringLiteral("grace@example.org")));
        QCOMPARE(replaced.count(), 1);
        LinuxSidebarTabState* second = root.model->sidebarTabState();
        QVERIFY(second != first);
        QCOMPARE(second->historySearchText(), QString());
        QCOMPARE(second->dashboardChartDate(), start.addDays(1));
        second->setDictionarySearchText(QStringLiteral("pear"));

        QVERIFY(TestSupport::await(harness.account->logout()));
        QCOMPARE(replaced.count(), 2);
        QCOMPARE(root.model->sidebarTabState()->dictionarySearchText(), QString());
        QCOMPARE(root.model->gate(), Gate::login);
    }

    void identification_data() {
        QTest::addColumn<int>("receipt"); // 0 none, 1 this account's, 2 another generation
        QTest::addColumn<bool>("persisted");
        QTest::addColumn<bool>("analyticsOn");
        QTest::addColumn<bool>("distinctMatches");
        QTest::addColumn<bool>("stub");
        QTest::addColumn<Mode>("mode");
        QTest::addColumn<bool>("identified");
        QTest::addColumn<bool>("completed");
        QTest::addRow("this account's receipt, stored, with analytics on, completes")
            << 1 << true << true << true << false << Mode::live << true << true;
        QTest::addRow("a receipt whose account record was not stored identifies without completing")
            << 1 << false << true << true << false << Mode::live << true << false;
        QTest::addRow("analytics off at acceptance identifies without completing")
            << 1 << true << false << true << false << Mode::live << true << false;
        QTest::addRow("another distinct identifier identifies without completing")
            << 1 << true << true << false << false << Mode::live << true << false;
        QTest::addRow("a receipt of another credential generation does nothing")
            << 2 << true << true << true << false << Mode::live << false << false;
        QTest::addRow("no receipt outside stub mode does nothing")
            << 0 << true << true << true << false << Mode::live << false << false;
        QTest::addRow("no receipt in stub mode identifies without completing")
            << 0 << true << true << true << true << Mode::live << true << false;
        QTest::addRow("a unit-test run does nothing")
            << 1 << true << true << true << false << Mode::unitTest << false << false;
    }
    void identification() {
        QFETCH(int, receipt);
        QFETCH(bool, persisted);
        QFETCH(bool, analyticsOn);
        QFETCH(bool, distinctMatches);
        QFETCH(bool, stub);
        QFETCH(Mode, mode);
        QFETCH(bool, identified);
        QFETCH(bool, completed);
        ProgramChannelPair channels(QStringLiteral("identification"));
        QVERIFY(channels.isRegistered());
        QStringList commands;
        connect(&channels.helper, &OrvoKeyboard::InterProcessChannel::received, this,
                [&commands](const QString& name, const auto&, const QVariantMap& userInfo) {
                    if (name == AppConfig::commandNotification())
                        commands.append(userInfo.value(QStringLiteral("command")).toString());
                });
        Root root(*signedIn->account, mode, &channels.mainProgram, {}, true);
        const QString userId = signedIn->account->accountInfo()->userId;
        root.provider->identifyingSetsDistinct = distinctMatches;
        std::optional<AccountLoginReceipt> given;
        if (receipt)
            given = AccountLoginReceipt{userId,
                                        receipt == 1 ? *signedIn->account->currentCredentialGeneration()
                                                     : QUuid::createUuid(),
                                        true, persisted};
        signedIn->account->setUseStub(stub);
        await(root.model->loginAccepted(given, analyticsOn));
        signedIn->account->setUseStub(false);
        QCOMPARE(root.crashUsers, identified ? QStringList{userId} : QStringList());
        QCOMPARE(root.provider->currentUserId(), identified ? std::optional<QString>(userId) : std::nullopt);
        QCOMPARE(root.provider->flagReloads, identified ? 1 : 0);
        if (identified) {
            QCOMPARE(root.provider->personPropertiesForFlags,
                     (QList<QVariantMap>{{{QStringLiteral("platform_user_id"), userId}}}));
            QVERIFY(QTest::qWaitFor([&commands] { return !commands.isEmpty(); }));
            QCOMPARE(commands, QStringList{ContentViewModel::syncAnalyticsIdentityCommand});
        }
        const auto events = root.provider->trackedEvents();
        QCOMPARE(root.provider->eventNames().contains(QStringLiteral("auth_completed")), completed);
        if (completed)
            QCOMPARE(events.last().parameters->value(QStringLiteral("is_new_user")), QVariant(true));
    }

    // The sign-in moves the gate on; the identification runs after the sign-in's model was dropped.
    void signingInMovesTheGateToTheOnboarding() {
        SignInHarness harness(QStringLiteral("to-onboarding"));
        Root root(*harness.account);
        root.provider->identifyingSetsDistinct = true;
        std::weak_ptr<OrvoKeyboard::LoginViewModel> login = root.model->login();
        QVERIFY(!login.expired());
        auto model = login.lock();
        model->editEmail(QStringLiteral("ada@example.org"));
        model->sendCode(true);
        QVERIFY(QTest::qWaitFor(
            [&model] { return model->step() == OrvoKeyboard::LoginViewModel::Step::code; }, signInLimit));
        model->editCode(QStringLiteral("123456"));
        model->verifyCode();
        model.reset();
        QVERIFY(QTest::qWaitFor([&root] { return !root.crashUsers.isEmpty(); }, signInLimit));
        QCOMPARE(root.model->gate(), Gate::onboarding);
        QVERIFY(!root.model->login());
        QCOMPARE(root.crashUsers, QStringList{harness.account->accountInfo()->userId});
        QCOMPARE(root.gatesWhenIdentified, QList<Gate>{Gate::onboarding});
        QVERIFY(root.provider->eventNames().contains(QStringLiteral("auth_completed")));
        QVERIFY(QTest::qWaitFor([&login] { return login.expired(); }));
        QCOMPARE(root.provider->screens, (QStringList{"Login", "Onboarding"}));
    }
};

ORVO_TEST_MAIN(tst_ContentViewModel)
#include "tst_ContentViewModel.moc"
