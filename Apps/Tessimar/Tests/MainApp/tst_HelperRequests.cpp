#include <Shared/Config/AppConfig.h>
#include <TessimarCore/InputAbstraction/KeyboardInputEvent.h>
#include <TestSupport/Await.h>
#include <TestSupport/HelperEndToEnd.h>
#include <TestSupport/TestMain.h>

#include <QTest>

#include <MainApp/Services/BusKeyDetectionTransport.h>
#include <MainApp/Services/HistoryRetryCoordinator.h>
#include <MainApp/Services/HistoryRetryError.h>
#include <MainApp/Services/KeyDetectionClient.h>
#include <MainApp/Views/Settings/ShortcutRecorderViewModel.h>
#include <X11/keysym.h>

using namespace std::chrono_literals;
using OrvoKeyboard::HistoryRetryCoordinator;
using OrvoKeyboard::HistoryRetryError;
using OrvoKeyboard::KeyDetectionClient;
using OrvoKeyboard::RawKeyEvent;
using OrvoKeyboard::ShortcutRecorderViewModel;
using TestSupport::HelperEndToEnd;

// The main program's two request clients against the real helper, with this test program as the main
// program: a history retry of a record the helper does not have, and key detection of keys pressed on the
// helper's display, also through the shortcut recorder, which gets the sides the helper saw.
class tst_HelperRequests : public QObject {
    Q_OBJECT

    std::unique_ptr<HelperEndToEnd> helper;

private Q_SLOTS:
    void initTestCase() {
        helper = std::make_unique<HelperEndToEnd>();
        QVERIFY2(helper->start(), qPrintable(helper->failure()));
        // Keys go to a field of another application, as when the user sets a shortcut up.
        QVERIFY(helper->fields().send("focus single"));
    }
    void cleanupTestCase() { helper.reset(); }

    // An automatic retry asks no confirmation; a retry from the recording asks first (protocol 2), and the
    // helper, which does both, confirms it. Either way it reports that it has no such record.
    void retryOfAnUnknownRecord_data() {
        QTest::addColumn<int>("mode");
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("description");
        QTest::addRow("automatic") << int(HistoryRetryCoordinator::Mode::automatic)
                                   << int(HistoryRetryError::Code::failed)
                                   << QStringLiteral("Record not found");
        QTest::addRow("from the recording")
            << int(HistoryRetryCoordinator::Mode::fromAudio) << int(HistoryRetryError::Code::failed)
            << QStringLiteral("Record not found");
    }
    void retryOfAnUnknownRecord() {
        QFETCH(int, mode);
        QFETCH(int, code);
        QFETCH(QString, description);
        HistoryRetryCoordinator retries(helper->mainProgram());
        try {
            TestSupport::await(retries.retry(QUuid::createUuid(), HistoryRetryCoordinator::Mode(mode)), 60s);
            QFAIL("the retry of an unknown record succeeded");
        } catch (const HistoryRetryError& error) {
            QCOMPARE(int(error.code()), code);
            QCOMPARE(error.errorDescription(), description);
        }
    }

    void init() {
        client = std::make_unique<KeyDetectionClient>(KeyDetectionClient::Collaborators{
            .transport = std::make_shared<OrvoKeyboard::BusKeyDetectionTransport>(helper->mainProgram())});
        client->onModifierStateChanged = [this](const QString& text) { modifiers.append(text); };
        client->onRawKeyEvent = [this](const RawKeyEvent& event) { events.append(event); };
        modifiers.clear();
        events.clear();
    }
    void cleanup() {
        client.reset();
        // The cancelled maintenance loop ends on the next turns of the event loop.
        for (int turn = 0; turn < 5; ++turn)
            QCoreApplication::processEvents();
    }

    // Right Ctrl plays the Fn key: the helper reports its press and release to a ready session.
    void modifierStatesAtTheHelper() {
        client->start(KeyDetectionClient::Mode::modifierOnly);
        QVERIFY(
            QTest::qWaitFor([this] { return client->state() == KeyDetectionClient::State::ready; }, 20000));
        helper->user().press(XK_Control_R);
        helper->user().release(XK_Control_R);
        QVERIFY(QTest::qWaitFor([this] { return modifiers.size() >= 2; }, 20000));
        QCOMPARE(modifiers, (QStringList{QStringLiteral("fnKey:pressed"), QStringLiteral("fnKey:released")}));
        QVERIFY(events.isEmpty());
        client->stop();
        QCOMPARE(client->state(), KeyDetectionClient::State::idle);
    }

    // In full mode the helper forwards every key event, which the client reads back.
    void rawEventsInFullMode() {
        client->start(KeyDetectionClient::Mode::full);
        QVERIFY(
            QTest::qWaitFor([this] { return client->state() == KeyDetectionClient::State::ready; }, 20000));
        helper->user().press(XK_Control_R);
        helper->user().tap(XK_space);
        helper->user().release(XK_Control_R);
        const auto seen = [this](TessimarCore::KeyboardEventType type, std::optional<quint16> keyCode) {
            return std::any_of(events.begin(), events.end(), [&](const RawKeyEvent& event) {
                return event.eventType == type && (!keyCode || event.keyCode == keyCode);
            });
        };
        const quint16 space = TessimarCore::KeyboardInputEvent::spaceKeyCode;
        QVERIFY(QTest::qWaitFor([&] { return seen(TessimarCore::KeyboardEventType::keyUp, space); }, 20000));
        QVERIFY(seen(TessimarCore::KeyboardEventType::keyDown, space));
        QVERIFY(seen(TessimarCore::KeyboardEventType::flagsChanged, std::nullopt));
        client->stop();
    }

    void recorderRecordsThePressedKeys_data() {
        QTest::addColumn<QList<quint32>>("held");
        QTest::addColumn<quint32>("tapped"); // 0: none, the modifiers alone
        QTest::addColumn<QString>("shown");
        QTest::addRow("Left Control, Left Alt and K give that shortcut with its sides")
            << QList<quint32>{XK_Control_L, XK_Alt_L} << quint32(XK_k)
            << QStringLiteral("Left Ctrl + Left Alt + K");
        QTest::addRow("Right Ctrl held alone and released gives Fn")
            << QList<quint32>{XK_Control_R} << quint32(0) << QStringLiteral("Right Ctrl");
        QTest::addRow("Left Control and Left Alt held and released give that pair")
            << QList<quint32>{XK_Control_L, XK_Alt_L} << quint32(0) << QStringLiteral("Left Ctrl + Left Alt");
    }
    void recorderRecordsThePressedKeys() {
        QFETCH(QList<quint32>, held);
        QFETCH(quint32, tapped);
        QFETCH(QString, shown);
        ShortcutRecorderViewModel recorder(
            ShortcutRecorderViewModel::Options{QStringLiteral("Click to record"), 144, false, {}},
            {.transport = std::make_shared<OrvoKeyboard::BusKeyDetectionTransport>(helper->mainProgram())});
        int writes = 0;
        connect(&recorder, &ShortcutRecorderViewModel::shortcutChanged, this, [&writes] { ++writes; });
        recorder.click();
        QVERIFY(QTest::qWaitFor(
            [&] { return recorder.clientState() == ShortcutRecorderViewModel::ClientState::ready; }, 20000));
        for (const quint32 key : std::as_const(held))
            helper->user().press(key);
        if (tapped)
            helper->user().tap(tapped);
        for (auto key = held.crbegin(); key != held.crend(); ++key)
            helper->user().release(*key);
        QVERIFY(QTest::qWaitFor([&] { return writes > 0; }, 20000));
        QCOMPARE(writes, 1);
        QCOMPARE(recorder.shortcutText(), shown);
        QCOMPARE(recorder.clientState(), ShortcutRecorderViewModel::ClientState::idle);
        QVERIFY(!recorder.client().isActive());
    }

private:
    std::unique_ptr<KeyDetectionClient> client;
    QStringList modifiers;
    QList<RawKeyEvent> events;
};

ORVO_TEST_MAIN(tst_HelperRequests)
#include "tst_HelperRequests.moc"
