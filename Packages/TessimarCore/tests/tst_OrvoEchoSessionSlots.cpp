#include "KeyboardSessionFixture.h"

#include <CommonSettings/UserDefaults.h>
#include <TessimarCore/Models/KeyboardSession/RecordJsonWriter.h>
#include <TessimarCore/Services/KeyboardSession/KeyboardSessionKeys.h>
#include <TessimarCore/Services/KeyboardSession/OrvoEchoSessionSlots.h>
#include <TestSupport/CapturingLog.h>
#include <TestSupport/TestMain.h>

#include <QDir>

#include <limits>

using namespace TessimarCore;
using namespace KeyboardSessionTesting;
using State = OrvoEchoSessionState;
using Command = OrvoEchoControlSignal::Command;
namespace Keys = KeyboardSessionKeys;

class tst_OrvoEchoSessionSlots : public QObject {
    Q_OBJECT

    ManualClock m_clock;
    std::unique_ptr<ContinuousDictationStore> m_store;

    OrvoEchoSessionSlots& echo() { return m_store->orvoEcho(); }

    State conversation(std::optional<QUuid> turn = QUuid::createUuid()) {
        State state;
        state.echoSessionId = QUuid::createUuid();
        state.revision = 7;
        state.writerGeneration = QUuid::createUuid();
        state.activeTurnId = turn;
        state.turnIndex = 1;
        state.visibleRole = State::VisibleItemRole::echo;
        state.promptText = QStringLiteral("What's the weather?");
        state.replyText = QStringLiteral("Sunny.");
        state.visibleText = state.replyText;
        state.webSearchUsed = true;
        state.createdAt = m_clock.now();
        state.expiresAt = m_clock.now().addSecs(600);
        state.status = State::Status::echoing;
        state.updatedAt = m_clock.now();
        return state;
    }

    OrvoEchoControlSignal commandFor(const State& state, Command command) {
        return {state.echoSessionId, state.activeTurnId,     command,
                state.revision,      state.writerGeneration, m_clock.now()};
    }

private Q_SLOTS:
    void init() { m_store = makeStore(QStringLiteral("echo"), m_clock); }
    void cleanup() { m_store.reset(); }

    void nothingStored() {
        QVERIFY(!echo().loadOrvoEchoSessionState());
        bool called = false;
        QVERIFY(!echo().updateOrvoEchoSessionStateIfCurrent(QUuid::createUuid(), std::nullopt,
                                                            QUuid::createUuid(), std::nullopt,
                                                            [&](State&) { called = true; }));
        QVERIFY(!called);
        QVERIFY(!echo().failOrvoEchoSessionIfCurrent(QUuid::createUuid(), QUuid::createUuid(),
                                                     OrvoEchoErrorCode::connectionLost));
        QVERIFY(!echo().saveOrvoEchoControlSignalIfCurrent(commandFor(conversation(), Command::close)));
    }

    void everyWriteRaisesTheRevision_data() {
        QTest::addColumn<quint64>("handedIn");
        QTest::addColumn<quint64>("stored");
        QTest::addRow("7 becomes 8") << quint64(7) << quint64(8);
        QTest::addRow("the largest value wraps to 0") << std::numeric_limits<quint64>::max() << quint64(0);
        QTest::addRow("one below the largest reads back exactly")
            << std::numeric_limits<quint64>::max() - 1 << std::numeric_limits<quint64>::max();
    }

    void everyWriteRaisesTheRevision() {
        QFETCH(quint64, handedIn);
        QFETCH(quint64, stored);
        State state = conversation();
        state.revision = handedIn;
        m_clock.advanceMs(1500);
        echo().updateOrvoEchoSessionState(state);
        QCOMPARE(state.revision, handedIn); // the caller's value is left alone
        const std::optional<State> loaded = echo().loadOrvoEchoSessionState();
        QVERIFY(loaded);
        QCOMPARE(loaded->revision, stored);
        QCOMPARE(loaded->updatedAt, m_clock.now());
    }

    void anExpiredConversationIsDropped_data() {
        QTest::addColumn<QByteArray>("waiting");
        QTest::addColumn<bool>("clearExpiredLeft");
        QTest::addRow("no command: clearExpired is left") << QByteArray("none") << true;
        QTest::addRow("a close of the conversation and generation stays") << QByteArray("close") << false;
        QTest::addRow("a close of another generation is replaced")
            << QByteArray("close other generation") << true;
        QTest::addRow("a retry of the conversation is replaced") << QByteArray("retry") << true;
    }

    void anExpiredConversationIsDropped() {
        QFETCH(QByteArray, waiting);
        QFETCH(bool, clearExpiredLeft);
        const State state = conversation();
        echo().updateOrvoEchoSessionState(state);
        OrvoEchoControlSignal command =
            commandFor(state, waiting.startsWith("close") ? Command::close : Command::retryReply);
        if (waiting.endsWith("other generation"))
            command.writerGeneration = QUuid::createUuid();
        if (waiting != "none")
            echo().saveOrvoEchoControlSignal(command);
        m_clock.set(state.expiresAt);
        QVERIFY(!echo().loadOrvoEchoSessionState());
        QVERIFY(!m_store->defaults().contains(QLatin1String(Keys::orvoEchoSessionState)));
        const std::optional<OrvoEchoControlSignal> left = echo().loadOrvoEchoControlSignal();
        if (!clearExpiredLeft) {
            QCOMPARE(left, command);
            return;
        }
        const OrvoEchoControlSignal expected{state.echoSessionId,    state.activeTurnId,
                                             Command::clearExpired,  state.revision + 1,
                                             state.writerGeneration, m_clock.now()};
        QCOMPARE(left, expected);
        m_clock.advanceMs(5000);
        QVERIFY(!echo().loadOrvoEchoSessionState());
        QCOMPARE(echo().loadOrvoEchoControlSignal(), expected); // a second read leaves it alone
    }

    void conditionalUpdates_data() {
        QTest::addColumn<QByteArray>("call");
        QTest::addColumn<bool>("applied");
        QTest::addRow("the same conversation, turn and writer") << QByteArray("match") << true;
        QTest::addRow("another conversation") << QByteArray("session") << false;
        QTest::addRow("another writer generation") << QByteArray("generation") << false;
        QTest::addRow("another turn") << QByteArray("turn") << false;
        QTest::addRow("a turn while none is active") << QByteArray("turn on none") << false;
        QTest::addRow("no turn on either side") << QByteArray("none on none") << true;
        QTest::addRow("the expected status") << QByteArray("status echoing") << true;
        QTest::addRow("another expected status") << QByteArray("status awaitingPrompt") << false;
    }

    void conditionalUpdates() {
        QFETCH(QByteArray, call);
        QFETCH(bool, applied);
        const bool noActiveTurn = call.endsWith("on none");
        const State state = conversation(noActiveTurn ? std::nullopt : std::optional(QUuid::createUuid()));
        echo().updateOrvoEchoSessionState(state);
        QUuid session = state.echoSessionId;
        std::optional<QUuid> turn = state.activeTurnId;
        QUuid generation = state.writerGeneration;
        std::optional<State::Status> status;
        if (call == "session")
            session = QUuid::createUuid();
        if (call == "generation")
            generation = QUuid::createUuid();
        if (call == "turn" || call == "turn on none")
            turn = QUuid::createUuid();
        if (call == "status echoing")
            status = State::Status::echoing;
        if (call == "status awaitingPrompt")
            status = State::Status::awaitingPrompt;
        bool called = false;
        QCOMPARE(echo().updateOrvoEchoSessionStateIfCurrent(session, turn, generation, status,
                                                            [&](State& stored) {
                                                                called = true;
                                                                stored.replyText = QStringLiteral("Rainy.");
                                                            }),
                 applied);
        QCOMPARE(called, applied);
        const State after = *echo().loadOrvoEchoSessionState();
        QCOMPARE(after.replyText, applied ? QStringLiteral("Rainy.") : QStringLiteral("Sunny."));
        QCOMPARE(after.revision, applied ? quint64(9) : quint64(8));

        // The conditional command write matches the same way, whatever the command's revision.
        OrvoEchoControlSignal command{session, turn, Command::cancelReply, 999, generation, m_clock.now()};
        const bool matchesCommand = call == "match" || call == "none on none" || call.startsWith("status");
        QCOMPARE(echo().saveOrvoEchoControlSignalIfCurrent(command), matchesCommand);
        QCOMPARE(echo().loadOrvoEchoControlSignal().has_value(), matchesCommand);
    }

    void failingTheCurrentTurn() {
        const State state = conversation();
        echo().updateOrvoEchoSessionState(state);
        m_clock.advanceMs(3000);
        QVERIFY(!echo().failOrvoEchoSessionIfCurrent(state.echoSessionId, QUuid::createUuid(),
                                                     OrvoEchoErrorCode::connectionLost));
        // Any writer generation and status will do.
        QVERIFY(echo().failOrvoEchoSessionIfCurrent(state.echoSessionId, *state.activeTurnId,
                                                    OrvoEchoErrorCode::connectionLost));
        const State failed = *echo().loadOrvoEchoSessionState();
        QCOMPARE(failed.visibleText, state.promptText);
        QCOMPARE(failed.visibleRole, State::VisibleItemRole::user);
        QVERIFY(!failed.replyText && !failed.webSearchUsed);
        QVERIFY(failed.isComplete);
        QCOMPARE(failed.status, State::Status::failed);
        QCOMPARE(failed.errorCode, OrvoEchoErrorCode::connectionLost);
        QCOMPARE(failed.expiresAt, m_clock.now().addSecs(120));
        QCOMPARE(failed.revision, quint64(9));
        QCOMPARE(failed.writerGeneration, state.writerGeneration);

        m_clock.advanceMs(119999);
        QVERIFY(echo().loadOrvoEchoSessionState());
        m_clock.advanceMs(1);
        QVERIFY(!echo().loadOrvoEchoSessionState());
    }

    void failingWithoutAPromptOrTurn() {
        State state = conversation();
        state.promptText.reset();
        echo().updateOrvoEchoSessionState(state);
        QVERIFY(echo().failOrvoEchoSessionIfCurrent(state.echoSessionId, *state.activeTurnId,
                                                    OrvoEchoErrorCode::replyUnavailable));
        const State failed = *echo().loadOrvoEchoSessionState();
        QVERIFY(!failed.visibleText);
        QCOMPARE(failed.visibleRole, State::VisibleItemRole::none);

        const State turnless = conversation(std::nullopt);
        echo().updateOrvoEchoSessionState(turnless);
        QVERIFY(!echo().failOrvoEchoSessionIfCurrent(turnless.echoSessionId, QUuid::createUuid(),
                                                     OrvoEchoErrorCode::replyUnavailable));
    }

    void compareAndClear() {
        const State state = conversation();
        echo().updateOrvoEchoSessionState(state);
        const OrvoEchoControlSignal command = commandFor(state, Command::retryReply);
        echo().saveOrvoEchoControlSignal(command);
        OrvoEchoControlSignal later = command;
        later.issuedAt = command.issuedAt.addMSecs(1);
        QVERIFY(!echo().clearOrvoEchoControlSignal(later));
        QCOMPARE(echo().loadOrvoEchoControlSignal(), command);
        QVERIFY(echo().clearOrvoEchoControlSignal(command));
        QVERIFY(!echo().loadOrvoEchoControlSignal());
        QVERIFY(echo().loadOrvoEchoSessionState()); // the conversation stays

        echo().saveOrvoEchoControlSignal(command);
        echo().clearOrvoEchoSessionState();
        QCOMPARE(echo().loadOrvoEchoControlSignal(), command); // and the command stays
    }

    void undecodableBytesStayUntilReplaced() {
        m_store->defaults().set(QByteArray("{\"echoSessionId\":5}"),
                                QLatin1String(Keys::orvoEchoSessionState));
        QVERIFY(!echo().loadOrvoEchoSessionState());
        QVERIFY(m_store->defaults().contains(QLatin1String(Keys::orvoEchoSessionState)));
        echo().updateOrvoEchoSessionState(conversation());
        QVERIFY(echo().loadOrvoEchoSessionState());
        echo().clearOrvoEchoSessionState();
        QVERIFY(!m_store->defaults().contains(QLatin1String(Keys::orvoEchoSessionState)));
    }

    // The assistant lock file is a folder: every operation gives its not-obtained result and changes nothing.
    void anUnusableLockGivesNotObtainedResults() {
        const QString groupId = freshGroupId(QStringLiteral("echo-unusable"));
        QVERIFY(QDir().mkpath(containerOf(groupId) + QStringLiteral("/orvo_echo_state.lock")));
        ContinuousDictationStore store({groupId, m_clock.function()});
        const State state = conversation();
        store.orvoEcho().updateOrvoEchoSessionState(state);
        QVERIFY(!store.defaults().contains(QLatin1String(Keys::orvoEchoSessionState)));
        store.defaults().set(*encodeRecord(state), QLatin1String(Keys::orvoEchoSessionState));
        const OrvoEchoControlSignal command = commandFor(state, Command::close);
        store.defaults().set(*encodeRecord(command), QLatin1String(Keys::orvoEchoControlSignal));
        QVERIFY(!store.orvoEcho().loadOrvoEchoSessionState());
        QVERIFY(!store.orvoEcho().loadOrvoEchoControlSignal());
        QVERIFY(!store.orvoEcho().updateOrvoEchoSessionStateIfCurrent(
            state.echoSessionId, state.activeTurnId, state.writerGeneration, std::nullopt, [](State&) {}));
        QVERIFY(!store.orvoEcho().failOrvoEchoSessionIfCurrent(state.echoSessionId, *state.activeTurnId,
                                                               OrvoEchoErrorCode::noSpeech));
        QVERIFY(!store.orvoEcho().saveOrvoEchoControlSignalIfCurrent(command));
        QVERIFY(!store.orvoEcho().clearOrvoEchoControlSignal(command));
        store.orvoEcho().clearOrvoEchoSessionState();
        store.orvoEcho().clearOrvoEchoControlSignal();
        QVERIFY(!store.clearOrphanedSharedState(QStringLiteral("test"), false));
        QCOMPARE(store.defaults().data(QLatin1String(Keys::orvoEchoSessionState)), encodeRecord(state));
        QCOMPARE(store.defaults().data(QLatin1String(Keys::orvoEchoControlSignal)), encodeRecord(command));
    }
};

ORVO_TEST_MAIN(tst_OrvoEchoSessionSlots)
#include "tst_OrvoEchoSessionSlots.moc"
