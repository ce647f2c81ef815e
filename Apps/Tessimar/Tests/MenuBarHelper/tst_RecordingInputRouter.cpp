#include <TessimarCore/StateMachine/AppStateMachine.h>
#include <TestSupport/TestMain.h>

#include <QTest>

#include <Services/LinuxRecordingInputRouter.h>
#include <Services/LinuxRecordingInputRoutingPolicy.h>

using namespace OrvoKeyboardHelper;
using TessimarCore::AppEvent;
using TessimarCore::AppFatalError;
using TessimarCore::AppState;
using TessimarCore::HandsFreeVariant;
using TessimarCore::RecordingAttemptID;
using TessimarCore::RecordingMode;
using TessimarCore::RecoverableError;
using Send = LinuxHandsFreeStartAction::Send;
using Ignore = LinuxHandsFreeStartAction::Ignore;

Q_DECLARE_METATYPE(HandsFreeVariant)
Q_DECLARE_METATYPE(std::optional<AppState>)

namespace {

struct NamedState {
    const char* name;
    AppState state;
};

// Every state the machine can be in, errors and failures with two different payloads each.
QList<NamedState> allStates() {
    return {{"idle", AppState::Idle{}},
            {"initializingForTapOrHold", AppState::InitializingForTapOrHold{}},
            {"initializingForHandsFree", AppState::InitializingForHandsFree{}},
            {"initializingForTranslation", AppState::InitializingForTranslation{}},
            {"awaitingLongPressOrTap", AppState::AwaitingLongPressOrTap{}},
            {"waitingDoubleClick", AppState::WaitingDoubleClick{}},
            {"recording pushToTalk", AppState::RecordingActive{RecordingMode::pushToTalk}},
            {"recording handsFree", AppState::RecordingActive{RecordingMode::handsFree}},
            {"recording translation", AppState::RecordingActive{RecordingMode::translationModeHandsFree}},
            {"stopping", AppState::Stopping{1200}},
            {"finishing", AppState::Finishing{}},
            {"retrying", AppState::Retrying{}},
            {"resetting", AppState::Resetting{}},
            {"error noSpeech", AppState::Error{RecoverableError::noSpeechDetected}},
            {"error refineTimeout", AppState::Error{RecoverableError::refineTimeout}},
            {"failure notAuthenticated", AppState::Failure{AppFatalError::NotAuthenticated{}}},
            {"failure transcription", AppState::Failure{AppFatalError::TranscriptionFailed{"offline"}}}};
}

} // namespace

class tst_RecordingInputRouter : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void primaryDownAcceptance_data() {
        QTest::addColumn<AppState>("state");
        QTest::addColumn<bool>("accepted");
        const QSet<QString> accepted{"idle",
                                     "initializingForTapOrHold",
                                     "waitingDoubleClick",
                                     "recording handsFree",
                                     "recording translation",
                                     "finishing",
                                     "error noSpeech",
                                     "error refineTimeout",
                                     "failure notAuthenticated",
                                     "failure transcription"};
        for (const NamedState& named : allStates())
            QTest::newRow(named.name) << named.state << accepted.contains(QLatin1String(named.name));
    }
    void primaryDownAcceptance() {
        QFETCH(AppState, state);
        QTEST(LinuxRecordingInputRoutingPolicy::acceptsPrimaryDown(state), "accepted");
    }

    void handsFreeStart_data() {
        QTest::addColumn<AppState>("state");
        QTest::addColumn<HandsFreeVariant>("variant");
        QTest::addColumn<bool>("sends");
        QTest::addColumn<std::optional<AppState>>("expecting");
        const QSet<QString> starts{"idle", "error noSpeech", "error refineTimeout",
                                   "failure notAuthenticated", "failure transcription"};
        const QSet<QString> switches{"initializingForTapOrHold", "awaitingLongPressOrTap",
                                     "waitingDoubleClick",       "recording pushToTalk",
                                     "recording handsFree",      "recording translation"};
        for (const HandsFreeVariant variant : HandsFreeVariant::allCases()) {
            const AppState starting = variant == HandsFreeVariant::normal
                                          ? AppState(AppState::InitializingForHandsFree{})
                                          : AppState(AppState::InitializingForTranslation{});
            for (const NamedState& named : allStates()) {
                const QString name = QLatin1String(named.name);
                const QByteArray row =
                    (HandsFreeVariant(variant).rawValue() + QLatin1Char(' ') + name).toUtf8();
                QTest::newRow(row.constData())
                    << named.state << HandsFreeVariant(variant)
                    << (starts.contains(name) || switches.contains(name))
                    << (starts.contains(name) ? std::optional<AppState>(starting) : std::nullopt);
            }
        }
    }
    void handsFreeStart() {
        QFETCH(AppState, state);
        QFETCH(HandsFreeVariant, variant);
        QFETCH(bool, sends);
        QFETCH(std::optional<AppState>, expecting);
        const LinuxHandsFreeStartAction action =
            LinuxRecordingInputRoutingPolicy::handsFreeStartAction(state, variant);
        if (!sends) {
            QVERIFY(action.is<Ignore>());
            return;
        }
        const AppEvent event = variant == HandsFreeVariant::normal ? AppEvent(AppEvent::HandsFreeKeyDown{})
                                                                   : AppEvent(AppEvent::TranslationKeyDown{});
        QCOMPARE(action, LinuxHandsFreeStartAction(Send{event, expecting}));
    }

    // The router's answer for every state before the press, with the machine's own transition for the
    // state after it and the attempt identifier before and after as given.
    void primaryDown_data() {
        QTest::addColumn<AppState>("before");
        QTest::addColumn<bool>("attemptBefore");
        QTest::addColumn<bool>("newAttempt");
        QTest::addColumn<bool>("began");
        for (const NamedState& named : allStates()) {
            const QString name = QLatin1String(named.name);
            const bool fromRest = named.state.is<AppState::Idle, AppState::Error, AppState::Failure>();
            const AppState after =
                TessimarCore::AppStateMachine::reduce(named.state, AppEvent::PrimaryKeyDown{});
            const bool reachesStart = after.is<AppState::InitializingForTapOrHold>();
            QTest::newRow(qPrintable(name + QStringLiteral(", new attempt")))
                << named.state << true << true << (fromRest && reachesStart);
            QTest::newRow(qPrintable(name + QStringLiteral(", first attempt")))
                << named.state << false << true << (fromRest && reachesStart);
            QTest::newRow(qPrintable(name + QStringLiteral(", same attempt")))
                << named.state << true << false << false;
            QTest::newRow(qPrintable(name + QStringLiteral(", no attempt")))
                << named.state << false << false << false;
        }
    }
    void primaryDown() {
        QFETCH(AppState, before);
        QFETCH(bool, attemptBefore);
        QFETCH(bool, newAttempt);
        AppState state = before;
        std::optional<RecordingAttemptID> attempt;
        if (attemptBefore)
            attempt = RecordingAttemptID();
        QList<AppEvent> sent;
        const bool began = LinuxRecordingInputRouter::handlePrimaryDown(
            before, [&] { return state; }, [&] { return attempt; },
            [&](const AppEvent& event) {
                sent.append(event);
                state = TessimarCore::AppStateMachine::reduce(state, event);
                if (newAttempt)
                    attempt = RecordingAttemptID();
            });
        QCOMPARE(sent, QList<AppEvent>{AppEvent::PrimaryKeyDown{}});
        QTEST(began, "began");
    }

    // From a failure the press starts a recording as from idle; the machine agrees.
    void failureStartsARecording() {
        const AppState failure = AppState::Failure{AppFatalError::NoAudioInput{}};
        QVERIFY(LinuxRecordingInputRoutingPolicy::acceptsPrimaryDown(failure));
        QCOMPARE(TessimarCore::AppStateMachine::reduce(failure, AppEvent::PrimaryKeyDown{}),
                 AppState(AppState::InitializingForTapOrHold{}));
    }
};

ORVO_TEST_MAIN(tst_RecordingInputRouter)
#include "tst_RecordingInputRouter.moc"
