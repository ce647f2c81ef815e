#include "ScriptedKeyDetectionHelper.h"
#include "VirtualClock.h"

#include <CommonKit/CancellationToken.h>
#include <Shared/Config/AppConfig.h>
#include <Shared/InterProcess/KeyDetectionSessionMetadata.h>
#include <TestSupport/TestMain.h>

#include <QCoreApplication>
#include <QTest>

#include <MainApp/Services/KeyDetectionClient.h>
#include <MainApp/Services/KeyDetectionLivenessPolicy.h>
#include <MainApp/Services/RawKeyEvent.h>

using namespace std::chrono_literals;
using OrvoKeyboard::AppConfig;
using OrvoKeyboard::KeyDetectionClient;
using OrvoKeyboard::KeyDetectionLivenessPolicy;
using OrvoKeyboard::KeyDetectionSessionMetadata;
using OrvoKeyboard::KeyDetectionTransport;
using OrvoKeyboard::RawKeyEvent;
using State = KeyDetectionLivenessPolicy::State;

namespace {

QVariantMap fields(const QUuid& session, qint64 version = 2) {
    return KeyDetectionSessionMetadata{session, version}.userInfo();
}

} // namespace

// The main program's key-detection client against a scripted helper on a virtual clock: its session
// lifecycle, the liveness timeline of each kind of helper, what reaches its callbacks, and the raw event
// texts it reads.
class tst_KeyDetectionClient : public QObject {
    Q_OBJECT

    VirtualClock clock;
    std::shared_ptr<ScriptedKeyDetectionHelper> helper;
    std::unique_ptr<KeyDetectionClient> client;
    QList<std::pair<double, State>> states;
    QStringList modifiers;
    QList<RawKeyEvent> rawEvents;

    void makeClient() {
        helper = std::make_shared<ScriptedKeyDetectionHelper>(clock);
        KeyDetectionClient::Collaborators collaborators;
        collaborators.transport = helper;
        collaborators.now = [this] { return clock.seconds(); };
        collaborators.sleep = [this](std::chrono::milliseconds duration, CommonKit::CancellationToken token) {
            return clock.sleep(duration, token);
        };
        client = std::make_unique<KeyDetectionClient>(std::move(collaborators));
        client->onStateChanged = [this](State state) { states.append({clock.seconds(), state}); };
        client->onModifierStateChanged = [this](const QString& text) { modifiers.append(text); };
        client->onRawKeyEvent = [this](const RawKeyEvent& event) { rawEvents.append(event); };
    }

    // Lets the client's ticks run until the next one would pass `seconds` of virtual time, or it went idle.
    void runUntil(double seconds) {
        clock.holdAt(std::chrono::milliseconds(qRound64(seconds * 1000)));
        QVERIFY(QTest::qWaitFor([&] { return clock.isHeld() || !client->isActive(); }, 20000));
    }

    std::optional<double> firstState(State state) const {
        for (const auto& [time, reported] : states)
            if (reported == state)
                return time;
        return std::nullopt;
    }

private Q_SLOTS:
    void init() {
        clock = VirtualClock();
        states.clear();
        modifiers.clear();
        rawEvents.clear();
        makeClient();
    }
    void cleanup() {
        client.reset();
        // The cancelled maintenance loop ends on the next turns of the event loop.
        for (int turn = 0; turn < 5; ++turn)
            QCoreApplication::processEvents();
    }

    // The three helpers of the Part's timeline: a silent one gets one restart request at 2.0 s and the
    // client gives up at the first tick from 10.0 s; a busy one gets none and the client gives up at 8.0 s;
    // a granted session whose answers stop rotates at the first tick 2.25 s after the last one.
    void timelines_data() {
        QTest::addColumn<int>("answer");
        QTest::addColumn<int>("answersLeft");
        QTest::addColumn<QList<double>>("recoveries");
        QTest::addColumn<double>("idleFrom");
        QTest::addColumn<double>("rotatesFrom");
        QTest::addRow("a silent helper")
            << int(ScriptedKeyDetectionHelper::Answer::silent) << 0 << QList<double>{2.0} << 10.0 << -1.0;
        QTest::addRow("a busy helper")
            << int(ScriptedKeyDetectionHelper::Answer::busy) << 1000 << QList<double>{} << 8.0 << -1.0;
        QTest::addRow("a granted session that stops answering")
            << int(ScriptedKeyDetectionHelper::Answer::granted) << 1 << QList<double>{} << -1.0 << 2.25;
    }
    void timelines() {
        QFETCH(int, answer);
        QFETCH(int, answersLeft);
        QFETCH(QList<double>, recoveries);
        QFETCH(double, idleFrom);
        QFETCH(double, rotatesFrom);
        helper->answer = ScriptedKeyDetectionHelper::Answer(answer);
        helper->answersLeft = answersLeft;
        client->start(KeyDetectionClient::Mode::modifierOnly);
        const QUuid first = *client->currentSessionID();
        runUntil(idleFrom > 0 ? 20.0 : 2.5);
        if (idleFrom > 0) {
            QVERIFY(!client->isActive());
            const double idleAt = states.last().first;
            QCOMPARE(states.last().second, State::idle);
            QVERIFY2(idleAt >= idleFrom && idleAt < idleFrom + 0.1 + 1e-9,
                     qPrintable(QString::number(idleAt)));
            // It told the helper that the session ended.
            QCOMPARE(helper->postsNamed(AppConfig::exitDetectionModeNotification()).size(), 1);
        }
        QCOMPARE(helper->recoveries.size(), recoveries.size());
        for (qsizetype i = 0; i < recoveries.size(); ++i)
            QVERIFY(qAbs(helper->recoveries[i] - recoveries[i]) < 0.05);
        if (rotatesFrom > 0) {
            QVERIFY(client->isActive());
            QVERIFY(*client->currentSessionID() != first);
            const auto exits = helper->postsNamed(AppConfig::exitDetectionModeNotification());
            QCOMPARE(exits.size(), 1);
            QVERIFY(exits.first().first >= rotatesFrom && exits.first().first < rotatesFrom + 0.1 + 1e-9);
            QCOMPARE(KeyDetectionSessionMetadata::fromUserInfo(exits.first().second.userInfo)->sessionID,
                     first);
            QCOMPARE(states.last().second, State::preparing);
        }
    }

    // While preparing it asks again every 0.25 s; a ready session renews its lease every second.
    void repostIntervals() {
        helper->answer = ScriptedKeyDetectionHelper::Answer::silent;
        client->start(KeyDetectionClient::Mode::full);
        runUntil(1.0);
        const auto enters = helper->postsNamed(AppConfig::enterDetectionModeNotification());
        QCOMPARE(enters.first().second.object, std::optional<QString>(QStringLiteral("full")));
        QCOMPARE(enters.size(), 4); // at 0, 0.3, 0.6 and 0.9
        client->stop();
        helper->answer = ScriptedKeyDetectionHelper::Answer::granted;
        helper->posts.clear();
        client->start(KeyDetectionClient::Mode::modifierOnly);
        runUntil(3.5);
        QCOMPARE(client->state(), State::ready);
        QCOMPARE(helper->postsNamed(AppConfig::enterDetectionModeNotification()).size(), 3); // 1, 2 and 3 s
    }

    void lifecycle() {
        client->start(KeyDetectionClient::Mode::modifierOnly);
        QCOMPARE(client->state(), State::ready);
        const QUuid session = *client->currentSessionID();
        // A second start reports the state again and keeps the session and its mode.
        client->start(KeyDetectionClient::Mode::full);
        QCOMPARE(*client->currentSessionID(), session);
        QCOMPARE(client->mode(), std::optional(KeyDetectionClient::Mode::modifierOnly));
        QCOMPARE(states.last().second, State::ready);
        QCOMPARE(helper->observerCount(), 2); // no raw events in modifier-only mode
        client->stop();
        QVERIFY(!client->isActive());
        QCOMPARE(helper->observerCount(), 0);
        QCOMPARE(states.last().second, State::idle);
        const auto exits = helper->postsNamed(AppConfig::exitDetectionModeNotification());
        QCOMPARE(exits.size(), 1);
        QCOMPARE(KeyDetectionSessionMetadata::fromUserInfo(exits.first().second.userInfo)->sessionID,
                 session);
        // Inactive: stop posts and reports nothing; stop(sendExit:) still reports idle.
        const qsizetype reported = states.size();
        client->stop();
        QCOMPARE(states.size(), reported);
        client->stop(true);
        QCOMPARE(states.size(), reported + 1);
        QCOMPARE(helper->postsNamed(AppConfig::exitDetectionModeNotification()).size(), 1);
    }

    // What reaches the callbacks: only the session's own messages with protocol 2, only while ready, raw
    // events only in full mode; a ready answer for another mode, or a busy one while idle, changes nothing.
    void messagesReachTheCallbacks_data() {
        QTest::addColumn<int>("mode");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QVariant>("object");
        QTest::addColumn<int>("session"); // 0 this, 1 another, 2 version 1, 3 no fields
        QTest::addColumn<bool>("ready");
        QTest::addColumn<int>("modifiersSeen");
        QTest::addColumn<int>("rawSeen");
        const QString modifier = AppConfig::modifierKeyStateNotification();
        const QString raw = AppConfig::rawKeyEventNotification();
        const int full = int(KeyDetectionClient::Mode::full);
        const int modifierOnly = int(KeyDetectionClient::Mode::modifierOnly);
        QTest::addRow("a modifier state while ready")
            << full << modifier << QVariant("fnKey:pressed") << 0 << true << 1 << 0;
        QTest::addRow("a modifier state while preparing")
            << full << modifier << QVariant("fnKey:pressed") << 0 << false << 0 << 0;
        QTest::addRow("a modifier state of another session")
            << full << modifier << QVariant("fnKey:pressed") << 1 << true << 0 << 0;
        QTest::addRow("a modifier state of protocol 1")
            << full << modifier << QVariant("fnKey:pressed") << 2 << true << 0 << 0;
        QTest::addRow("a modifier state without session fields")
            << full << modifier << QVariant("fnKey:pressed") << 3 << true << 0 << 0;
        QTest::addRow("a modifier state without text")
            << full << modifier << QVariant() << 0 << true << 0 << 0;
        QTest::addRow("a raw event in full mode")
            << full << raw << QVariant("keyDown:49:8") << 0 << true << 0 << 1;
        QTest::addRow("a raw event that does not parse")
            << full << raw << QVariant("KeyDown:1:2") << 0 << true << 0 << 0;
        QTest::addRow("a raw event in modifier-only mode")
            << modifierOnly << raw << QVariant("keyDown:49:8") << 0 << true << 0 << 0;
    }
    void messagesReachTheCallbacks() {
        QFETCH(int, mode);
        QFETCH(QString, name);
        QFETCH(QVariant, object);
        QFETCH(int, session);
        QFETCH(bool, ready);
        QFETCH(int, modifiersSeen);
        QFETCH(int, rawSeen);
        helper->answer =
            ready ? ScriptedKeyDetectionHelper::Answer::granted : ScriptedKeyDetectionHelper::Answer::silent;
        client->start(KeyDetectionClient::Mode(mode));
        QCOMPARE(client->state(), ready ? State::ready : State::preparing);
        const QUuid current = *client->currentSessionID();
        const QVariantMap userInfo = session == 0   ? fields(current)
                                     : session == 1 ? fields(QUuid::createUuid())
                                     : session == 2 ? fields(current, 1)
                                                    : QVariantMap{};
        helper->deliver(name, object.isValid() ? std::optional(object.toString()) : std::nullopt, userInfo);
        QCOMPARE(modifiers.size(), modifiersSeen);
        QCOMPARE(rawEvents.size(), rawSeen);
    }

    void readyAnswersThatChangeNothing() {
        helper->answer = ScriptedKeyDetectionHelper::Answer::silent;
        // A busy answer while idle.
        helper->deliver(AppConfig::keyDetectionReadyNotification(), QStringLiteral("busy"),
                        fields(QUuid::createUuid()));
        QVERIFY(states.isEmpty());
        client->start(KeyDetectionClient::Mode::modifierOnly);
        const QUuid session = *client->currentSessionID();
        helper->deliver(AppConfig::keyDetectionReadyNotification(), QStringLiteral("full"), fields(session));
        QCOMPARE(client->state(), State::preparing);
        helper->deliver(AppConfig::keyDetectionReadyNotification(), QStringLiteral("modifierOnly"),
                        fields(session));
        QCOMPARE(client->state(), State::ready);
    }

    // The helper's raw event texts.
    void parsesRawEvents_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("parses");
        QTest::addColumn<int>("type");
        QTest::addColumn<int>("keyCode"); // -1: none
        QTest::addColumn<int>("modifiers");
        using Type = TessimarCore::KeyboardEventType;
        QTest::addRow("keyUp:12 has no key code and modifiers 12")
            << "keyUp:12" << true << int(Type::keyUp) << -1 << 12;
        QTest::addRow("keyDown:49:8") << "keyDown:49:8" << true << int(Type::keyDown) << 49 << 8;
        QTest::addRow("flagsChanged:0:512")
            << "flagsChanged:0:512" << true << int(Type::flagsChanged) << 0 << 512;
        QTest::addRow("a key code that is no number gives none")
            << "keyDown:x:8" << true << int(Type::keyDown) << -1 << 8;
        QTest::addRow("an empty piece is dropped") << "keyDown::8" << true << int(Type::keyDown) << -1 << 8;
        QTest::addRow("modifiers that are no number give 0")
            << "keyDown:49:y" << true << int(Type::keyDown) << 49 << 0;
        QTest::addRow("a key code past 16 bits gives none")
            << "keyDown:65536:8" << true << int(Type::keyDown) << -1 << 8;
        QTest::addRow("further pieces are ignored") << "keyUp:1:2:3" << true << int(Type::keyUp) << 1 << 2;
        QTest::addRow("the type is case-sensitive") << "KeyDown:1:2" << false << 0 << 0 << 0;
        QTest::addRow("a lone type") << "keyDown" << false << 0 << 0 << 0;
        QTest::addRow("an unknown type") << "keyPress:1:2" << false << 0 << 0 << 0;
        QTest::addRow("nothing") << "" << false << 0 << 0 << 0;
    }
    void parsesRawEvents() {
        QFETCH(QString, text);
        QFETCH(bool, parses);
        QFETCH(int, type);
        QFETCH(int, keyCode);
        QFETCH(int, modifiers);
        const std::optional<RawKeyEvent> event = RawKeyEvent::parse(text);
        QCOMPARE(event.has_value(), parses);
        if (!event)
            return;
        QCOMPARE(int(event->eventType), type);
        QCOMPARE(event->keyCode ? int(*event->keyCode) : -1, keyCode);
        QCOMPARE(int(event->modifiers.rawValue), modifiers);
    }

    // Without a transport (the preview runtime) a start reports idle and posts nothing.
    void previewClientStaysIdle() {
        KeyDetectionClient preview(KeyDetectionClient::Collaborators{});
        QList<State> reported;
        preview.onStateChanged = [&reported](State state) { reported.append(state); };
        preview.start(KeyDetectionClient::Mode::full);
        QVERIFY(!preview.isActive());
        QCOMPARE(reported, QList<State>{State::idle});
        preview.stop();
        QCOMPARE(reported.size(), 1);
    }
};

ORVO_TEST_MAIN(tst_KeyDetectionClient)
#include "tst_KeyDetectionClient.moc"
