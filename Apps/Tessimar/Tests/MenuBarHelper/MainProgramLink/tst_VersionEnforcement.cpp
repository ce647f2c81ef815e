#include "SessionFixture.h"

#include <AnalyticsKit/Analytics.h>
#include <AnalyticsKit/HttpProductAnalyticsClient.h>
#include <AnalyticsKit/ProductAnalyticsProvider.h>
#include <CommonKit/BundleInfo.h>
#include <Shared/Config/AppConfig.h>
#include <TessimarCore/Services/Alerts/AlertManager.h>
#include <TessimarCore/Services/Transcription/LLMTranscriptionService.h>
#include <TessimarCore/StateMachine/AppStateMachine.h>
#include <TestSupport/StandInBackEnd.h>
#include <TestSupport/TestMain.h>

#include <QDesktopServices>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTest>

#include <MainProgramLink/VersionEnforcement.h>

using namespace OrvoKeyboardHelper;
using AnalyticsKit::Analytics;
using OrvoKeyboard::AppConfig;
using TessimarCore::AlertAction;
using TessimarCore::AlertManager;
using TessimarCore::AlertType;
using TessimarCore::AppEvent;
using TessimarCore::AppFatalError;
using TessimarCore::AppState;

namespace {

// Receives what the session asks the desktop to open.
class UrlOpener : public QObject {
    Q_OBJECT

public:
    QList<QUrl> opened;

public Q_SLOTS:
    void open(const QUrl& url) { opened.append(url); }
};

const TessimarCore::AlertContent* blocker(const MenuBarAppState& session) {
    const auto& popup = session.overlayPresenter().overlay().popup;
    const TessimarCore::AlertContent* alert = popup ? popup->alert() : nullptr;
    return alert && alert->type == AlertType::updateRequired ? alert : nullptr;
}

} // namespace

class tst_VersionEnforcement : public QObject {
    Q_OBJECT

    std::unique_ptr<TestSupport::StandInBackEnd> flagService;
    QJsonObject flags;
    UrlOpener opener;

    // Serves `values` as the feature flags and waits until the analytics layer has loaded them.
    void serveFlags(const QJsonObject& values) {
        flags = values;
        bool loaded = false;
        Analytics::shared().reloadFeatureFlags([&loaded] { loaded = true; });
        QTRY_VERIFY(loaded);
    }

    static void setRunningVersion(const QString& version) {
        CommonKit::BundleInfo::setMain({QStringLiteral("org.orvokeyboard.OrvoKeyboard"), version, {}, {}});
    }

private Q_SLOTS:
    void initTestCase() {
        flagService = std::make_unique<TestSupport::StandInBackEnd>(QString());
        flagService->setHandler("POST", QStringLiteral("flags"), [this](const TestSupport::RecordedRequest&) {
            return TestSupport::StandInReply::json(200,
                                                   QJsonObject{{QStringLiteral("feature_flags"), flags}});
        });
        AnalyticsKit::HttpProductAnalyticsClient::Options options;
        auto client = std::make_shared<AnalyticsKit::HttpProductAnalyticsClient>(std::move(options));
        Analytics::shared().configure({std::make_shared<AnalyticsKit::ProductAnalyticsProvider>(
            QStringLiteral("key"), flagService->baseUrl().toString(),
            AnalyticsKit::AnalyticsPrivacyPolicy::production, client)});
        QDesktopServices::setUrlHandler(QStringLiteral("https"), &opener, "open");
    }

    void cleanupTestCase() {
        QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
        Analytics::shared().configure({});
    }

    void init() {
        opener.opened.clear();
        serveFlags({});
    }

    void versionRule_data() {
        QTest::addColumn<QString>("running");
        QTest::addColumn<QJsonObject>("served");
        QTest::addColumn<bool>("blocked");
        const QString minimum = QStringLiteral("min_app_version_macos");
        const QString recommended = QStringLiteral("recommended_app_version_macos");
        QTest::newRow("1.10 is above 1.9") << "1.9" << QJsonObject{{minimum, "1.10"}} << true;
        QTest::newRow("missing places count as 0") << "2" << QJsonObject{{minimum, "2.0"}} << false;
        QTest::newRow("words are skipped") << "1.2" << QJsonObject{{minimum, "1.2.beta"}} << false;
        QTest::newRow("only a higher recommended version")
            << "1.4.0" << QJsonObject{{minimum, ""}, {recommended, "9.0"}} << false;
        QTest::newRow("no flags") << "1.4.0" << QJsonObject{} << false;
        QTest::newRow("a minimum that is not text") << "1.4.0" << QJsonObject{{minimum, 9}} << false;
        QTest::newRow("unreadable running version") << "" << QJsonObject{{minimum, "0.1"}} << true;
        QTest::newRow("equal versions") << "3.1.4" << QJsonObject{{minimum, "3.1.4"}} << false;
    }
    void versionRule() {
        QFETCH(QString, running);
        QFETCH(QJsonObject, served);
        QFETCH(bool, blocked);
        setRunningVersion(running);
        serveFlags(served);
        auto session = Testing::makeSession();
        QSignalSpy blockChanges(&session->versionEnforcement(), &VersionEnforcement::isVersionBlockedChanged);

        session->versionEnforcement().checkVersionEnforcement();

        QCOMPARE(session->versionEnforcement().isVersionBlocked(), blocked);
        QCOMPARE(blockChanges.size(), blocked ? 1 : 0);
        QCOMPARE(blocker(*session) != nullptr, blocked);
        if (!blocked)
            QVERIFY(!session->overlayPresenter().overlay().popup);
    }

    void blockerContent() {
        setRunningVersion(QStringLiteral("1.0"));
        serveFlags({{QStringLiteral("min_app_version_macos"), QStringLiteral("2.0")}});
        auto session = Testing::makeSession();
        session->versionEnforcement().checkVersionEnforcement();
        const auto* first = blocker(*session);
        QVERIFY(first);
        QCOMPARE(first->titleKey, QStringLiteral("update.required.title"));
        QCOMPARE(first->descriptionKey, QStringLiteral("update.required.message"));
        QVERIFY(first->metadata.isEmpty());
        QCOMPARE(first->buttons.size(), 1);
        QCOMPARE(first->buttons.first().id, QStringLiteral("restart"));
        QCOMPARE(first->buttons.first().titleKey, QStringLiteral("common.update"));
        QCOMPARE(first->buttons.first().action, AlertAction::restart);
        const QUuid firstID = first->id;

        // Checked again: a new showing, and the session notified only once of the block.
        QSignalSpy blockChanges(&session->versionEnforcement(), &VersionEnforcement::isVersionBlockedChanged);
        session->versionEnforcement().checkVersionEnforcement();
        QVERIFY(blocker(*session));
        QVERIFY(blocker(*session)->id != firstID);
        QCOMPARE(blockChanges.size(), 0);

        // The button opens the download page once, however often the blocker was shown, and the blocker
        // comes back with a new identity.
        const QUuid shownID = blocker(*session)->id;
        AlertManager::shared().handleAction(AlertAction::restart);
        QCOMPARE(opener.opened, QList<QUrl>{AppConfig::downloadURL()});
        QTRY_VERIFY(blocker(*session) && blocker(*session)->id != shownID);
    }

    void blockWhileRecording_data() {
        QTest::addColumn<bool>("captureStarted");
        QTest::newRow("initialising") << false;
        QTest::newRow("recording push-to-talk") << true;
    }
    void blockWhileRecording() {
        QFETCH(bool, captureStarted);
        setRunningVersion(QStringLiteral("1.0"));
        // Loaded first: the interim recording start fails on the next turn of the event loop.
        serveFlags({{QStringLiteral("min_app_version_macos"), QStringLiteral("1.1")}});
        auto session = Testing::makeSession();
        auto& machine = session->stateMachine();
        machine.send(AppEvent::PrimaryKeyDown{});
        QVERIFY(machine.state().isInitializing());
        if (captureStarted) {
            QVERIFY(machine.sendRecordingStarted(*machine.activeRecordingPreparationGeneration()));
            QVERIFY(machine.state().isRecording());
        }
        const qint64 transcriptionToken = session->transcriptionService().sessionToken();
        RecordingAudio::Operation operation;
        operation.id = QUuid::createUuid();
        operation.dictation = &session->dictation();
        session->recordingAudio().setOperation(operation);

        session->versionEnforcement().checkVersionEnforcement();
        // The transcription was cancelled, the recording's output handed to its finish, and the machine
        // failed with the localised title.
        QCOMPARE(session->transcriptionService().sessionToken(), transcriptionToken + 1);
        QVERIFY(session->recordingAudio().finishHandles().contains(operation.id));
        // The session presents the failure on a later turn; the blocker stays on top of it.
        QTest::qWait(20);
        const auto* failure = machine.state().get<AppState::Failure>();
        QVERIFY(failure);
        QCOMPARE(failure->kind, AppFatalError(AppFatalError::Unknown{QStringLiteral("Update required")}));
        QVERIFY(blocker(*session));

        // Neither hiding the overlay nor Escape removes the blocker.
        session->hideOverlay();
        QVERIFY(blocker(*session));
        machine.send(AppEvent::EscapeKeyDown{});
        QVERIFY(machine.state().is<AppState::Idle>());
        QTest::qWait(20);
        QVERIFY(!session->canCancelCurrentOperation());
        QVERIFY(blocker(*session));
        QVERIFY(session->versionEnforcement().isVersionBlocked());

        // The flags drop: the blocker goes, and its button is no longer observed.
        serveFlags({});
        QSignalSpy overlayChanges(&session->overlayPresenter(), &OverlayPresenter::overlayChanged);
        session->versionEnforcement().checkVersionEnforcement();
        QVERIFY(!session->versionEnforcement().isVersionBlocked());
        QVERIFY(!session->overlayPresenter().overlay().popup);
        QCOMPARE(session->overlayPresenter().overlay().container, ContainerPhase::hidden);
        QCOMPARE(overlayChanges.size(), 2);
        AlertManager::shared().handleAction(AlertAction::restart);
        QVERIFY(opener.opened.isEmpty());
    }

    void blockWhileIdleShowsOnlyTheBlocker() {
        setRunningVersion(QStringLiteral("1.0"));
        auto session = Testing::makeSession();
        const qint64 transcriptionToken = session->transcriptionService().sessionToken();
        serveFlags({{QStringLiteral("min_app_version_macos"), QStringLiteral("1.1")}});
        session->versionEnforcement().checkVersionEnforcement();
        QVERIFY(session->stateMachine().state().is<AppState::Idle>());
        QCOMPARE(session->transcriptionService().sessionToken(), transcriptionToken);
        QVERIFY(blocker(*session));
    }

    void buttonUsedThenFlagsDroppedLeavesNoBlocker() {
        setRunningVersion(QStringLiteral("1.0"));
        auto session = Testing::makeSession();
        serveFlags({{QStringLiteral("min_app_version_macos"), QStringLiteral("1.1")}});
        session->versionEnforcement().checkVersionEnforcement();
        AlertManager::shared().handleAction(AlertAction::restart);
        // The flags drop before the blocker's re-showing runs.
        serveFlags({});
        session->versionEnforcement().checkVersionEnforcement();
        QTest::qWait(20);
        QVERIFY(!session->overlayPresenter().overlay().popup);
        QCOMPARE(opener.opened.size(), 1);
    }
};

ORVO_TEST_MAIN(tst_VersionEnforcement)
#include "tst_VersionEnforcement.moc"
