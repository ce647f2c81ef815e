#include "ForeignBusClient.h"
#include "ProgramChannels.h"
#include "TestWindowProcess.h"
#include "X11TapHarness.h"

#include <CommonKit/BundleInfo.h>
#include <Shared/Config/AppConfig.h>
#include <Shared/InterProcess/InterProcessChannel.h>
#include <Shared/InterProcess/KeyDetectionSessionMetadata.h>
#include <TestSupport/CapturingLog.h>
#include <TestSupport/TestMain.h>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>

#include <Services/KeyDetectionRequestHandler.h>
#include <X11/keysym.h>

using namespace OrvoKeyboardHelper;
using OrvoKeyboard::AppConfig;
using OrvoKeyboard::InterProcessChannel;
using OrvoKeyboard::KeyDetectionSessionMetadata;

namespace {

// A bus client that is neither program: it hears whatever reaches it, addressed or broadcast.
class Bystander : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.orvokeyboard.InterProcess")

public:
    explicit Bystander(const QString& connectionName)
        : m_client(connectionName) {
        m_client.connection().registerObject(InterProcessChannel::objectPath, this,
                                             QDBusConnection::ExportScriptableSlots);
        m_client.connection().connect(QString(), QString(), InterProcessChannel::interfaceName, QString(),
                                      this, SLOT(heard(QDBusMessage)));
    }

    // Asks the helper as the main program would, without owning its name; true once the helper answered
    // the call.
    bool request(const QString& name, const QStringList& object, const QVariantMap& userInfo) {
        return m_client.post(name, object, userInfo);
    }

    int heardCount = 0;

public Q_SLOTS:
    Q_SCRIPTABLE void Post(const QString&, const QStringList&, const QVariantMap&) { ++heardCount; }
    void heard(const QDBusMessage&) { ++heardCount; }

private:
    ForeignBusClient m_client;
};

using Received = OrvoKeyboardHelper::Testing::ProgramChannels::Received;

} // namespace

// Key detection the way the main program's shortcut recorder uses it: a fake main program owning the
// main program's bus name asks the helper over the session bus, and the helper's real X11 tap and
// coordinator answer, on the test's own display with a Qt text field in front.
class tst_KeyDetectionOnTheBus : public QObject {
    Q_OBJECT

    std::unique_ptr<X11TapHarness> tap;
    std::unique_ptr<TestWindowProcess> window;
    std::unique_ptr<Testing::ProgramChannels> channels;
    std::unique_ptr<Bystander> bystander;
    std::unique_ptr<KeyDetectionRequestHandler> keyDetection;

    QList<Received> take(const QString& name) {
        QList<Received> taken;
        for (qsizetype i = 0; i < channels->received.size();) {
            if (channels->received[i].name == name)
                taken.append(channels->received.takeAt(i));
            else
                ++i;
        }
        return taken;
    }

    // Waits for the helper's one answer to a detection request, and takes it.
    std::optional<QString> takeReady() {
        if (!QTest::qWaitFor([this] { return count(AppConfig::keyDetectionReadyNotification()) > 0; }, 20000))
            return std::nullopt;
        const QList<Received> answers = take(AppConfig::keyDetectionReadyNotification());
        return answers.size() == 1 ? answers[0].object : std::nullopt;
    }

    qsizetype count(const QString& name) const {
        return std::count_if(channels->received.begin(), channels->received.end(),
                             [&name](const Received& notification) { return notification.name == name; });
    }

private Q_SLOTS:
    void initTestCase() {
        ORVO_REQUIRE_SERVICE(TestSupport::Service::SessionBus);
        // Bus names of this program's own.
        CommonKit::BundleInfo::setMain(
            {QStringLiteral("org.orvokeyboard.tests.keydetection%1").arg(QCoreApplication::applicationPid()),
             QStringLiteral("1.0.0"),
             QStringLiteral("1"),
             {}});
        tap = std::make_unique<X11TapHarness>();
        QVERIFY2(tap->display.isRunning(), "the private X display did not start");
        QVERIFY(tap->isReady());
        window = std::make_unique<TestWindowProcess>(TestWindowProcess::Options{});
        QVERIFY(window->waitUntilReady());
        tap->user.setFocus(window->windowID());
        QVERIFY(window->activate());

        channels = std::make_unique<Testing::ProgramChannels>();
        QVERIFY(channels->isRegistered());
        bystander = std::make_unique<Bystander>(QStringLiteral("bystander"));
        tap->coordinator->setDetectionNotificationPoster(
            KeyboardInputCoordinator::channelPoster(&channels->helper));
        // The main program's requests, served as the helper serves them.
        keyDetection = std::make_unique<KeyDetectionRequestHandler>(
            *tap->coordinator, [this](const QString& name, const QString& object, const QVariantMap& info) {
                channels->helper.post(name, object, info);
            });
        connect(&channels->helper, &InterProcessChannel::received, this,
                [this](const QString& name, const std::optional<QString>& object, const QVariantMap& info) {
                    if (name == AppConfig::enterDetectionModeNotification())
                        keyDetection->enterDetectionMode(object, info);
                    else if (name == AppConfig::exitDetectionModeNotification())
                        keyDetection->exitDetectionMode(info);
                });
    }

    void cleanupTestCase() {
        bystander.reset();
        channels.reset();
        keyDetection.reset();
        window.reset();
        tap.reset();
        // A cancelled detection lease ends on the next turns of the event loop.
        for (int turn = 0; turn < 5; ++turn)
            QCoreApplication::processEvents();
    }

    void init() {
        QCOMPARE(tap->coordinator->detectionMode(), DetectionMode(DetectionMode::off));
        QVERIFY(tap->settle(window.get()));
        QVERIFY(window->clear());
        channels->received.clear();
        bystander->heardCount = 0;
    }

    void fullDetectionReportsEveryKeyToTheMainProgramAlone_data() {
        QTest::addColumn<QStringList>("keys");
        QTest::addColumn<QStringList>("objects");
        QTest::newRow("Space") << QStringList{"tap space"} << QStringList{"keyDown:49:0", "keyUp:49:0"};
        QTest::newRow("Right Ctrl+Space")
            << QStringList{"press Control_R", "tap space", "release Control_R"}
            << QStringList{"flagsChanged:63:1", "keyDown:49:1", "keyUp:49:1", "flagsChanged:63:0"};
    }
    void fullDetectionReportsEveryKeyToTheMainProgramAlone() {
        QFETCH(QStringList, keys);
        QFETCH(QStringList, objects);
        const QVariantMap info = KeyDetectionSessionMetadata{QUuid::createUuid(), 2}.userInfo();
        channels->mainProgram.post(AppConfig::enterDetectionModeNotification(), QStringLiteral("full"), info);
        QCOMPARE(takeReady(), std::optional<QString>(QStringLiteral("full")));
        QVERIFY(tap->grabsApplied());
        tap->play(keys);
        QTRY_COMPARE(count(AppConfig::rawKeyEventNotification()), objects.size());
        QStringList arrived;
        for (const Received& notification : take(AppConfig::rawKeyEventNotification())) {
            arrived.append(notification.object.value_or(QString()));
            QCOMPARE(notification.userInfo, info);
        }
        QCOMPARE(arrived, objects);
        QVERIFY(channels->received.isEmpty());
        channels->mainProgram.post(AppConfig::exitDetectionModeNotification(), std::nullopt, info);
        QTRY_COMPARE(tap->coordinator->detectionMode(), DetectionMode(DetectionMode::off));
        QVERIFY(tap->grabsApplied());
        QVERIFY(tap->settle(window.get()));
        // No key reached the field, and nobody but the main program heard of them.
        QCOMPARE(window->text(), QString());
        QCOMPARE(bystander->heardCount, 0);
    }

    void offModePostsTheTriggerWithoutUserInfo() {
        tap->user.press(XK_Control_R);
        tap->user.release(XK_Control_R);
        QTRY_COMPARE(count(AppConfig::modifierKeyStateNotification()), 2);
        const QList<Received> states = take(AppConfig::modifierKeyStateNotification());
        QCOMPARE(states.size(), 2);
        QCOMPARE(states[0].object, std::optional<QString>(QStringLiteral("fnKey:pressed")));
        QCOMPARE(states[1].object, std::optional<QString>(QStringLiteral("fnKey:released")));
        QVERIFY(states[0].userInfo.isEmpty() && states[1].userInfo.isEmpty());
        QCOMPARE(bystander->heardCount, 0);
    }

    void aRequesterThatStopsRenewingLosesTheKeyboard() {
        auto log = TestSupport::CapturingLog::install();
        const QUuid session = QUuid::createUuid();
        channels->mainProgram.post(AppConfig::enterDetectionModeNotification(), QStringLiteral("full"),
                                   KeyDetectionSessionMetadata{session, 2}.userInfo());
        QTRY_COMPARE(tap->coordinator->detectionMode(), DetectionMode(DetectionMode::full));
        QTRY_COMPARE_WITH_TIMEOUT(tap->coordinator->detectionMode(), DetectionMode(DetectionMode::off),
                                  20000);
        QVERIFY(log->contains(QStringLiteral("Detection mode lease expired")));
        TestSupport::CapturingLog::uninstall();
        QVERIFY(tap->grabsApplied());
        tap->user.tap(XK_x);
        QVERIFY(tap->settle(window.get()));
        QCOMPARE(window->text(), QStringLiteral("x"));
    }

    void anAnonymousSessionStaysUntilItsExit() {
        channels->mainProgram.post(AppConfig::enterDetectionModeNotification(),
                                   QStringLiteral("modifierOnly"), {});
        // A session-less request is served without an answer.
        QTRY_COMPARE(tap->coordinator->detectionMode(), DetectionMode(DetectionMode::modifierOnly));
        // Well past an identified session's lease.
        QTest::qWait(int(KeyboardInputCoordinator::defaultDetectionLeaseDuration.count()) + 1500);
        QCOMPARE(tap->coordinator->detectionMode(), DetectionMode(DetectionMode::modifierOnly));
        channels->mainProgram.post(AppConfig::exitDetectionModeNotification(), std::nullopt, {});
        QTRY_COMPARE(tap->coordinator->detectionMode(), DetectionMode(DetectionMode::off));
    }

    // A request only ever asks for a detecting mode: "off" asks for the lighter one.
    void enteringModeOffEntersModifierOnly() {
        const QVariantMap info = KeyDetectionSessionMetadata{QUuid::createUuid(), 2}.userInfo();
        channels->mainProgram.post(AppConfig::enterDetectionModeNotification(), QStringLiteral("off"), info);
        QCOMPARE(takeReady(), std::optional<QString>(QStringLiteral("modifierOnly")));
        QCOMPARE(tap->coordinator->detectionMode(), DetectionMode(DetectionMode::modifierOnly));
        channels->mainProgram.post(AppConfig::exitDetectionModeNotification(), std::nullopt, info);
        QTRY_COMPARE(tap->coordinator->detectionMode(), DetectionMode(DetectionMode::off));
    }

    void requestsFromAnotherClientChangeNothing() {
        const QVariantMap info = KeyDetectionSessionMetadata{QUuid::createUuid(), 2}.userInfo();
        QVERIFY(
            bystander->request(AppConfig::enterDetectionModeNotification(), {QStringLiteral("full")}, info));
        QCOMPARE(tap->coordinator->detectionMode(), DetectionMode(DetectionMode::off));
        QCOMPARE(count(AppConfig::keyDetectionReadyNotification()), 0);
        channels->mainProgram.post(AppConfig::enterDetectionModeNotification(),
                                   QStringLiteral("modifierOnly"), info);
        QCOMPARE(takeReady(), std::optional<QString>(QStringLiteral("modifierOnly")));
        QVERIFY(bystander->request(AppConfig::exitDetectionModeNotification(), {}, info));
        channels->mainProgram.post(AppConfig::enterDetectionModeNotification(),
                                   QStringLiteral("modifierOnly"), info);
        QCOMPARE(takeReady(), std::optional<QString>(QStringLiteral("modifierOnly")));
        QCOMPARE(tap->coordinator->detectionMode(), DetectionMode(DetectionMode::modifierOnly));
        channels->mainProgram.post(AppConfig::exitDetectionModeNotification(), std::nullopt, info);
        QTRY_COMPARE(tap->coordinator->detectionMode(), DetectionMode(DetectionMode::off));
    }
};

ORVO_TEST_MAIN(tst_KeyDetectionOnTheBus)
#include "tst_KeyDetectionOnTheBus.moc"
