#include "StateMachineHarness.h"

#include <TessimarCore/StateMachine/AppStateMachine.h>
#include <TestSupport/TestMain.h>

using namespace TessimarCore;
using namespace std::chrono_literals;
using S = AppState;
using E = AppEvent;
using Mode = RecordingMode;

Q_DECLARE_METATYPE(TessimarCore::AppEvent)
Q_DECLARE_METATYPE(TessimarCore::AppFatalError)

namespace {

void row(const AppState& state, const AppEvent& event, const AppState& expected) {
    const QString name =
        state.privacySafeLogDescription() + QStringLiteral(" + ") + event.privacySafeLogDescription();
    QTest::newRow(qPrintable(name)) << state << event << expected;
}

const AppFatalError micDenied = AppFatalError::MicrophoneNotAuthorized{};
const AppFatalError unknownError = AppFatalError::Unknown{QStringLiteral("broke off")};
const AppState pushToTalk = S::RecordingActive{Mode::pushToTalk};
const AppState handsFree = S::RecordingActive{Mode::handsFree};
const AppState translation = S::RecordingActive{Mode::translationModeHandsFree};
const AppState stopped = S::Stopping{};
const AppState idle = S::Idle{};
const AppState resetting = S::Resetting{};
const AppState processingCancelled = S::Error{RecoverableError::processingCancelled};

} // namespace

class tst_AppStateMachineReduce : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void listedTransitions_data() {
        QTest::addColumn<AppState>("state");
        QTest::addColumn<AppEvent>("event");
        QTest::addColumn<AppState>("expected");
        const E::TranscriptionFailed transcriptionFailed{QStringLiteral("server said no")};
        const AppState failedTranscription =
            S::Failure{AppFatalError::TranscriptionFailed{transcriptionFailed.message}};

        row(idle, E::PrimaryKeyDown{}, S::InitializingForTapOrHold{});
        row(idle, E::HandsFreeKeyDown{}, S::InitializingForHandsFree{});
        row(idle, E::TranslationKeyDown{}, S::InitializingForTranslation{});
        row(idle, E::CaptureStarted{}, handsFree);
        row(idle, E::RecordingCancelledRetryReady{}, S::Error{RecoverableError::recordingCancelled});

        const AppState tapOrHold = S::InitializingForTapOrHold{};
        row(tapOrHold, E::RecordingStarted{}, S::AwaitingLongPressOrTap{});
        row(tapOrHold, E::HandsFreeKeyDown{}, S::InitializingForHandsFree{});
        row(tapOrHold, E::TranslationKeyDown{}, S::InitializingForTranslation{});
        row(tapOrHold, E::EscapeKeyDown{}, idle);
        row(tapOrHold, E::InitializationTimeout{}, idle);
        row(tapOrHold, E::RecordingFailed{micDenied}, S::Failure{micDenied});

        const AppState forHandsFree = S::InitializingForHandsFree{};
        row(forHandsFree, E::RecordingStarted{}, handsFree);
        row(forHandsFree, E::HandsFreeKeyDown{}, idle);
        row(forHandsFree, E::EscapeKeyDown{}, idle);
        row(forHandsFree, E::InitializationTimeout{}, idle);
        row(forHandsFree, E::RecordingFailed{unknownError}, S::Failure{unknownError});

        const AppState forTranslation = S::InitializingForTranslation{};
        row(forTranslation, E::RecordingStarted{}, translation);
        row(forTranslation, E::TranslationKeyDown{}, idle);
        row(forTranslation, E::EscapeKeyDown{}, idle);
        row(forTranslation, E::InitializationTimeout{}, idle);
        row(forTranslation, E::RecordingFailed{micDenied}, S::Failure{micDenied});

        const AppState awaiting = S::AwaitingLongPressOrTap{};
        row(awaiting, E::LongPressTimerFired{}, pushToTalk);
        row(awaiting, E::PrimaryKeyUp{}, S::WaitingDoubleClick{});
        row(awaiting, E::HandsFreeKeyDown{}, handsFree);
        row(awaiting, E::TranslationKeyDown{}, translation);
        row(awaiting, E::EscapeKeyDown{}, resetting);
        row(awaiting, E::RecordingFailed{micDenied}, S::Failure{micDenied});

        const AppState waiting = S::WaitingDoubleClick{};
        row(waiting, E::PrimaryKeyDown{}, handsFree);
        row(waiting, E::HandsFreeKeyDown{}, handsFree);
        row(waiting, E::TranslationKeyDown{}, translation);
        row(waiting, E::DoubleClickTimerFired{}, stopped);
        row(waiting, E::EscapeKeyDown{}, resetting);
        row(waiting, E::RecordingFailed{micDenied}, S::Failure{micDenied});

        for (const AppState& recording : {pushToTalk, handsFree, translation}) {
            row(recording, E::RecordingTimeout{}, stopped);
            row(recording, E::SilenceDetected{}, S::Error{RecoverableError::noSpeechDetected});
            row(recording, E::EscapeKeyDown{}, resetting);
            row(recording, E::RecordingFailed{unknownError}, S::Failure{unknownError});
        }
        row(pushToTalk, E::PrimaryKeyUp{}, stopped);
        row(pushToTalk, E::HandsFreeKeyDown{}, handsFree);
        row(pushToTalk, E::TranslationKeyDown{}, translation);
        for (const AppState& handsFreeMode : {handsFree, translation}) {
            row(handsFreeMode, E::PrimaryKeyDown{}, stopped);
            row(handsFreeMode, E::FinishButtonClicked{}, stopped);
            row(handsFreeMode, E::CancelButtonClicked{}, idle);
        }
        row(handsFree, E::HandsFreeKeyDown{}, stopped);
        row(handsFree, E::CaptureStopped{}, stopped);
        row(translation, E::TranslationKeyDown{}, stopped);

        row(S::Stopping{999}, E::RecordingStopComplete{true, 5000}, idle);
        row(S::Stopping{999}, E::RecordingStopComplete{false, 5000}, idle);
        row(S::Stopping{1000}, E::RecordingStopComplete{true, 0}, S::Finishing{});
        row(S::Stopping{1000}, E::RecordingStopComplete{false, 0}, resetting);
        row(S::Stopping{-5}, E::RecordingStopComplete{true, 5000}, idle);
        row(S::Stopping{-5}, E::RecordingStopComplete{false, 5000}, idle);
        row(S::Stopping{4000}, E::RecordingCancelled{}, idle);
        row(S::Stopping{4000}, E::EscapeKeyDown{}, processingCancelled);
        row(S::Stopping{4000}, E::CancelButtonClicked{}, processingCancelled);
        row(S::Stopping{4000}, E::RecordingFailed{micDenied}, S::Failure{micDenied});
        row(S::Stopping{4000}, transcriptionFailed, failedTranscription);

        const AppState finishing = S::Finishing{};
        row(finishing, E::RefineCompleted{QStringLiteral("text")}, resetting);
        row(finishing, E::RefineTimeout{}, S::Error{RecoverableError::refineTimeout});
        row(finishing, E::EscapeKeyDown{}, processingCancelled);
        row(finishing, E::CancelButtonClicked{}, processingCancelled);
        row(finishing, transcriptionFailed, failedTranscription);

        const AppState retrying = S::Retrying{};
        row(retrying, E::RefineCompleted{}, resetting);
        row(retrying, E::RefineTimeout{}, S::Error{RecoverableError::refineTimeout});
        row(retrying, E::EscapeKeyDown{}, resetting);
        row(retrying, E::CancelButtonClicked{}, resetting);
        row(retrying, transcriptionFailed, failedTranscription);

        row(resetting, E::ResetComplete{}, idle);
        row(resetting, E::RecordingCancelledRetryReady{}, S::Error{RecoverableError::recordingCancelled});

        const QList<AppState> errors{S::Error{RecoverableError::noSpeechDetected},
                                     S::Error{RecoverableError::networkTimeout},
                                     S::Error{RecoverableError::refineTimeout}, processingCancelled,
                                     S::Error{RecoverableError::recordingCancelled}};
        const QList<AppState> failures{S::Failure{micDenied}, S::Failure{unknownError}, failedTranscription,
                                       S::Failure{AppFatalError::NotAuthenticated{}}};
        for (const AppState& shown : errors + failures) {
            row(shown, E::PrimaryKeyDown{}, S::InitializingForTapOrHold{});
            row(shown, E::HandsFreeKeyDown{}, S::InitializingForHandsFree{});
            row(shown, E::TranslationKeyDown{}, S::InitializingForTranslation{});
            row(shown, E::RetryButtonClicked{}, retrying);
            row(shown, E::EscapeKeyDown{}, idle);
        }
        row(processingCancelled, E::RecordingFailed{unknownError}, S::Failure{unknownError});
        row(processingCancelled, transcriptionFailed, failedTranscription);
    }

    void listedTransitions() {
        QFETCH(AppState, state);
        QFETCH(AppEvent, event);
        QFETCH(AppState, expected);
        QCOMPARE(AppStateMachine::reduce(state, event).privacySafeLogDescription(),
                 expected.privacySafeLogDescription());
        QVERIFY(AppStateMachine::reduce(state, event) == expected);
    }

    void unlistedPairsKeepTheirState_data() {
        QTest::addColumn<AppState>("state");
        QTest::addColumn<AppEvent>("event");
        QTest::addColumn<AppState>("expected");
        const QList<AppEvent> ignoredInPushToTalk{E::CancelButtonClicked{}, E::FinishButtonClicked{},
                                                  E::PrimaryKeyDown{}, E::CaptureStopped{}};
        for (const AppEvent& event : ignoredInPushToTalk)
            row(pushToTalk, event, pushToTalk);
        row(handsFree, E::TranslationKeyDown{}, handsFree);
        row(translation, E::HandsFreeKeyDown{}, translation);
        row(translation, E::CaptureStopped{}, translation);
        row(handsFree, E::PrimaryKeyUp{}, handsFree);
        row(S::WaitingDoubleClick{}, E::PrimaryKeyUp{}, S::WaitingDoubleClick{});
        row(S::InitializingForTapOrHold{}, E::PrimaryKeyUp{}, S::InitializingForTapOrHold{});
        row(S::InitializingForTapOrHold{}, E::PrimaryKeyDown{}, S::InitializingForTapOrHold{});
        row(S::InitializingForTranslation{}, E::HandsFreeKeyDown{}, S::InitializingForTranslation{});
        const AppState networkTimeout = S::Error{RecoverableError::networkTimeout};
        row(networkTimeout, E::RecordingFailed{micDenied}, networkTimeout);
        row(networkTimeout, E::TranscriptionFailed{QStringLiteral("late")}, networkTimeout);
        const AppState finishing = S::Finishing{};
        for (const AppEvent& event : {AppEvent(E::RecordingFailed{micDenied}),
                                      AppEvent(E::DismissButtonClicked{}), AppEvent(E::CopyButtonClicked{}),
                                      AppEvent(E::PrimaryKeyDown{}), AppEvent(E::RecordingTimeout{})})
            row(finishing, event, finishing);
        const QList<AppEvent> ignoredWhileShown{E::DismissButtonClicked{}, E::CopyButtonClicked{},
                                                E::CancelButtonClicked{}, E::ResetComplete{}};
        for (const AppState& shown : {networkTimeout, AppState(S::Failure{unknownError})}) {
            for (const AppEvent& event : ignoredWhileShown)
                row(shown, event, shown);
        }
        for (const AppEvent& event : {AppEvent(E::EscapeKeyDown{}), AppEvent(E::PrimaryKeyDown{}),
                                      AppEvent(E::PrimaryKeyUp{}), AppEvent(E::HandsFreeKeyDown{}),
                                      AppEvent(E::TranslationKeyDown{}), AppEvent(E::CancelButtonClicked{})})
            row(resetting, event, resetting);
        row(idle, E::PrimaryKeyUp{}, idle);
        row(idle, E::EscapeKeyDown{}, idle);
        row(idle, E::ResetComplete{}, idle);
        row(idle, E::RecordingStarted{}, idle);
        row(idle, E::LongPressTimerFired{}, idle);
        row(S::AwaitingLongPressOrTap{}, E::DoubleClickTimerFired{}, S::AwaitingLongPressOrTap{});
        row(S::Stopping{4000}, E::RefineCompleted{QStringLiteral("early")}, S::Stopping{4000});
        row(S::Stopping{4000}, E::PrimaryKeyDown{}, S::Stopping{4000});
        row(S::Retrying{}, E::RecordingFailed{micDenied}, S::Retrying{});
    }

    void unlistedPairsKeepTheirState() { listedTransitions(); }

    void stopCompletionIgnoresItsOwnDuration() {
        const AppState stopping = S::Stopping{1500};
        QCOMPARE(AppStateMachine::reduce(stopping, E::RecordingStopComplete{true, 10}),
                 AppStateMachine::reduce(stopping, E::RecordingStopComplete{true, 99999}));
    }

    void stopQueriesAtTheirEdges_data() {
        QTest::addColumn<int>("durationMS");
        QTest::addColumn<bool>("shortPress");
        QTest::addColumn<bool>("tooBrief");
        QTest::newRow("599") << 599 << true << true;
        QTest::newRow("600") << 600 << false << true;
        QTest::newRow("999") << 999 << false << true;
        QTest::newRow("1000") << 1000 << false << false;
    }

    void stopQueriesAtTheirEdges() {
        QFETCH(int, durationMS);
        QFETCH(bool, shortPress);
        QFETCH(bool, tooBrief);
        StateMachineHarness harness(StateMachineHarness::Implementer::none);
        AppStateMachine& machine = *harness.machine;
        machine.send(E::HandsFreeKeyDown{});
        QVERIFY(machine.sendRecordingStarted(1));
        harness.advance(std::chrono::milliseconds(durationMS));
        machine.send(E::FinishButtonClicked{});
        QCOMPARE(machine.state(), AppState(S::Stopping{durationMS}));
        QCOMPARE(machine.isShortPressStop(), shortPress);
        QCOMPARE(machine.isTooBriefForTranscriptionStop(), tooBrief);
    }

    void queriesOutsideStopping() {
        StateMachineHarness harness(StateMachineHarness::Implementer::none);
        AppStateMachine& machine = *harness.machine;
        QCOMPARE(machine.recordingDurationMS(), std::nullopt);
        QVERIFY(!machine.isShortPressStop());
        QVERIFY(!machine.isTooBriefForTranscriptionStop());

        machine.send(E::PrimaryKeyDown{});
        harness.advance(250ms);
        // The start time is known, but nothing is recorded yet.
        QCOMPARE(machine.recordingDurationMS(), std::nullopt);
        QVERIFY(machine.sendRecordingStarted(1));
        QCOMPARE(machine.recordingDurationMS(), std::optional<qint64>(250));
        harness.advance(1234ms);
        machine.send(E::HandsFreeKeyDown{});
        QCOMPARE(machine.recordingDurationMS(), std::optional<qint64>(1484));

        machine.send(E::SilenceDetected{});
        QVERIFY(machine.isErrorRetryable());
        QCOMPARE(machine.currentRecoverableError(), std::optional(RecoverableError::noSpeechDetected));
        QCOMPARE(machine.recordingDurationMS(), std::nullopt);
    }

    void onlyTranscriptionFailuresAreRetryable_data() {
        QTest::addColumn<AppFatalError>("error");
        QTest::addColumn<bool>("retryable");
        QTest::newRow("transcriptionFailed") << AppFatalError(AppFatalError::TranscriptionFailed{}) << true;
        QTest::newRow("unknown") << unknownError << false;
        QTest::newRow("microphoneNotAuthorized") << micDenied << false;
    }

    void onlyTranscriptionFailuresAreRetryable() {
        QFETCH(AppFatalError, error);
        QFETCH(bool, retryable);
        StateMachineHarness harness(StateMachineHarness::Implementer::none);
        AppStateMachine& machine = *harness.machine;
        machine.send(E::PrimaryKeyDown{});
        QVERIFY(machine.sendRecordingFailed(error, 1));
        QCOMPARE(machine.state(), AppState(S::Failure{error}));
        QCOMPARE(machine.isErrorRetryable(), retryable);
        QCOMPARE(machine.currentRecoverableError(), std::nullopt);
    }
};

ORVO_TEST_MAIN(tst_AppStateMachineReduce)
#include "tst_AppStateMachineReduce.moc"
