#include <TessimarCore/StateMachine/AppEvent.h>
#include <TessimarCore/StateMachine/AppState.h>
#include <TessimarCore/StateMachine/RecordingAttemptID.h>
#include <TestSupport/TestMain.h>

#include <QSet>

using namespace TessimarCore;
using S = AppState;
using E = AppEvent;

Q_DECLARE_METATYPE(TessimarCore::AppEvent)

class tst_AppStateVocabulary : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void statePredicates_data() {
        QTest::addColumn<AppState>("state");
        // isRecording, isActive, isInitializing, isProcessing, allowsProcessingCancellation, isError, isIdle,
        // isStopping, in that order.
        QTest::addColumn<QString>("marks");
        QTest::newRow("recordingActive")
            << AppState(S::RecordingActive{RecordingMode::handsFree}) << "rA......";
        QTest::newRow("stopping") << AppState(S::Stopping{1200}) << "...PC..S";
        QTest::newRow("error") << AppState(S::Error{RecoverableError::networkTimeout}) << ".....E..";
        QTest::newRow("failure") << AppState(S::Failure{AppFatalError::NoAudioInput{}}) << ".....E..";
        QTest::newRow("idle") << AppState(S::Idle{}) << "......I.";
        QTest::newRow("initializingForTapOrHold") << AppState(S::InitializingForTapOrHold{}) << ".AI.....";
        QTest::newRow("initializingForHandsFree") << AppState(S::InitializingForHandsFree{}) << ".AI.....";
        QTest::newRow("initializingForTranslation")
            << AppState(S::InitializingForTranslation{}) << ".AI.....";
        QTest::newRow("awaitingLongPressOrTap") << AppState(S::AwaitingLongPressOrTap{}) << "rA......";
        QTest::newRow("waitingDoubleClick") << AppState(S::WaitingDoubleClick{}) << "rA......";
        QTest::newRow("finishing") << AppState(S::Finishing{}) << "...PC...";
        QTest::newRow("retrying") << AppState(S::Retrying{}) << "...PC...";
        QTest::newRow("resetting") << AppState(S::Resetting{}) << "...P....";
    }

    void statePredicates() {
        QFETCH(AppState, state);
        QFETCH(QString, marks);
        const QList<bool> actual{state.isRecording(),
                                 state.isActive(),
                                 state.isInitializing(),
                                 state.isProcessing(),
                                 state.allowsProcessingCancellation(),
                                 state.isError(),
                                 state.isIdle(),
                                 state.isStopping()};
        for (qsizetype i = 0; i < actual.size(); ++i)
            QCOMPARE(actual[i], marks[i] != QLatin1Char('.'));
    }

    void recordingModeIsThePayloadOfRecordingActiveAlone() {
        QCOMPARE(AppState(S::RecordingActive{RecordingMode::translationModeHandsFree}).recordingMode(),
                 std::optional(RecordingMode::translationModeHandsFree));
        QCOMPARE(AppState(S::WaitingDoubleClick{}).recordingMode(), std::nullopt);
        QCOMPARE(AppState(S::AwaitingLongPressOrTap{}).recordingMode(), std::nullopt);
    }

    void eventClasses_data() {
        QTest::addColumn<AppEvent>("event");
        // isKeyDown, isKeyUp, isButtonClick, isSystemEvent, isTimerEvent.
        QTest::addColumn<QString>("marks");
        QTest::newRow("recordingStopComplete") << AppEvent(E::RecordingStopComplete{true, 10}) << "...S.";
        QTest::newRow("refineCompleted") << AppEvent(E::RefineCompleted{QStringLiteral("x")}) << "...S.";
        QTest::newRow("recordingFailed")
            << AppEvent(E::RecordingFailed{AppFatalError::NoAudioInput{}}) << "...S.";
        QTest::newRow("transcriptionFailed")
            << AppEvent(E::TranscriptionFailed{QStringLiteral("m")}) << "...S.";
        QTest::newRow("primaryKeyDown") << AppEvent(E::PrimaryKeyDown{}) << "D....";
        QTest::newRow("primaryKeyUp") << AppEvent(E::PrimaryKeyUp{}) << ".U...";
        QTest::newRow("handsFreeKeyDown") << AppEvent(E::HandsFreeKeyDown{}) << "D....";
        QTest::newRow("translationKeyDown") << AppEvent(E::TranslationKeyDown{}) << "D....";
        QTest::newRow("escapeKeyDown") << AppEvent(E::EscapeKeyDown{}) << ".....";
        QTest::newRow("finishButtonClicked") << AppEvent(E::FinishButtonClicked{}) << "..B..";
        QTest::newRow("cancelButtonClicked") << AppEvent(E::CancelButtonClicked{}) << "..B..";
        QTest::newRow("retryButtonClicked") << AppEvent(E::RetryButtonClicked{}) << "..B..";
        QTest::newRow("copyButtonClicked") << AppEvent(E::CopyButtonClicked{}) << "..B..";
        QTest::newRow("dismissButtonClicked") << AppEvent(E::DismissButtonClicked{}) << "..B..";
        QTest::newRow("recordingStarted") << AppEvent(E::RecordingStarted{}) << "...S.";
        QTest::newRow("captureStarted") << AppEvent(E::CaptureStarted{}) << ".....";
        QTest::newRow("captureStopped") << AppEvent(E::CaptureStopped{}) << ".....";
        QTest::newRow("recordingCancelled") << AppEvent(E::RecordingCancelled{}) << "...S.";
        QTest::newRow("recordingCancelledRetryReady")
            << AppEvent(E::RecordingCancelledRetryReady{}) << "...S.";
        QTest::newRow("refineTimeout") << AppEvent(E::RefineTimeout{}) << "...S.";
        QTest::newRow("recordingTimeout") << AppEvent(E::RecordingTimeout{}) << "...S.";
        QTest::newRow("silenceDetected") << AppEvent(E::SilenceDetected{}) << "...S.";
        QTest::newRow("longPressTimerFired") << AppEvent(E::LongPressTimerFired{}) << "....T";
        QTest::newRow("doubleClickTimerFired") << AppEvent(E::DoubleClickTimerFired{}) << "....T";
        QTest::newRow("initializationTimeout") << AppEvent(E::InitializationTimeout{}) << "....T";
        QTest::newRow("resetComplete") << AppEvent(E::ResetComplete{}) << "...S.";
    }

    void eventClasses() {
        QFETCH(AppEvent, event);
        QFETCH(QString, marks);
        const QList<bool> actual{event.isKeyDown(), event.isKeyUp(), event.isButtonClick(),
                                 event.isSystemEvent(), event.isTimerEvent()};
        for (qsizetype i = 0; i < actual.size(); ++i)
            QCOMPARE(actual[i], marks[i] != QLatin1Char('.'));
    }

    void stateLogDescriptions_data() {
        QTest::addColumn<AppState>("state");
        QTest::addColumn<QString>("expected");
        QTest::newRow("plain") << AppState(S::WaitingDoubleClick{}) << ".waitingDoubleClick";
        QTest::newRow("idle") << AppState() << ".idle";
        QTest::newRow("mode") << AppState(S::RecordingActive{RecordingMode::translationModeHandsFree})
                              << ".recordingActive(translationModeHandsFree)";
        QTest::newRow("negative duration") << AppState(S::Stopping{-5}) << ".stopping(durationMS:-5)";
        QTest::newRow("error") << AppState(S::Error{RecoverableError::refineTimeout})
                               << ".error(kind:refineTimeout)";
        QTest::newRow("failure hides its message")
            << AppState(S::Failure{AppFatalError::Unknown{QStringLiteral("secret words")}})
            << ".failure(kind:unknown)";
        QTest::newRow("plain failure") << AppState(S::Failure{AppFatalError::ClamshellNoAudioInput{}})
                                       << ".failure(kind:clamshellNoAudioInput)";
    }

    void stateLogDescriptions() {
        QFETCH(AppState, state);
        QFETCH(QString, expected);
        QCOMPARE(state.privacySafeLogDescription(), expected);
    }

    void eventLogDescriptions_data() {
        QTest::addColumn<AppEvent>("event");
        QTest::addColumn<QString>("expected");
        QTest::newRow("plain") << AppEvent(E::RecordingCancelledRetryReady{})
                               << ".recordingCancelledRetryReady";
        QTest::newRow("stop complete") << AppEvent(E::RecordingStopComplete{false, 1234})
                                       << ".recordingStopComplete(hasAudio:false, durationMS:1234)";
        QTest::newRow("empty text") << AppEvent(E::RefineCompleted{}) << ".refineCompleted(chars:0)";
        QTest::newRow("accented letters count as characters")
            << AppEvent(E::RefineCompleted{QStringLiteral("e\u0301\u00e9\u00e8")})
            << ".refineCompleted(chars:3)";
        QTest::newRow("one emoji of several code points")
            << AppEvent(E::TranscriptionFailed{QStringLiteral("\U0001F468\u200D\U0001F469\u200D\U0001F467!")})
            << ".transcriptionFailed(messageChars:2)";
        QTest::newRow("failure kind only")
            << AppEvent(E::RecordingFailed{AppFatalError::TranscriptionFailed{QStringLiteral("do not log")}})
            << ".recordingFailed(kind:transcriptionFailed)";
    }

    void eventLogDescriptions() {
        QFETCH(AppEvent, event);
        QFETCH(QString, expected);
        QCOMPARE(event.privacySafeLogDescription(), expected);
    }

    void equalityComparesPayloads() {
        QVERIFY(AppEvent(E::RecordingStopComplete{true, 10}) != AppEvent(E::RecordingStopComplete{true, 11}));
        QVERIFY(AppEvent(E::RecordingStopComplete{true, 10}) == AppEvent(E::RecordingStopComplete{true, 10}));
        QVERIFY(AppState(S::RecordingActive{RecordingMode::handsFree}) !=
                AppState(S::RecordingActive{RecordingMode::pushToTalk}));
        QVERIFY(AppState(S::Failure{AppFatalError::Unknown{QStringLiteral("a")}}) !=
                AppState(S::Failure{AppFatalError::Unknown{QStringLiteral("b")}}));
        QVERIFY(AppState(S::Failure{AppFatalError::Unknown{QStringLiteral("a")}}) !=
                AppState(S::Failure{AppFatalError::TranscriptionFailed{QStringLiteral("a")}}));
    }

    void fatalErrorsWithAMessageDescribeThemselvesByIt() {
        QCOMPARE(AppFatalError(AppFatalError::Unknown{QStringLiteral("Disk full")}).localizedDescription(),
                 QStringLiteral("Disk full"));
        QCOMPARE(AppFatalError(AppFatalError::TranscriptionFailed{QStringLiteral("Bad audio")})
                     .localizedDescription(),
                 QStringLiteral("Bad audio"));
    }

    void untranslatedKeysFallBackToEnglishText() {
        const QList<QString> texts{
            localizedDescription(RecoverableError::noSpeechDetected),
            localizedDescription(RecoverableError::networkTimeout),
            localizedDescription(RecoverableError::refineTimeout),
            localizedDescription(RecoverableError::processingCancelled),
            localizedDescription(RecoverableError::recordingCancelled),
            AppFatalError(AppFatalError::MicrophoneNotAuthorized{}).localizedDescription(),
            AppFatalError(AppFatalError::NoAudioInput{}).localizedDescription(),
            AppFatalError(AppFatalError::ClamshellNoAudioInput{}).localizedDescription(),
            AppFatalError(AppFatalError::NotAuthenticated{}).localizedDescription(),
        };
        for (const QString& text : texts) {
            QVERIFY(!text.isEmpty());
            QVERIFY2(!text.startsWith(QLatin1String("error.")), qPrintable(text));
        }
        QCOMPARE(QSet<QString>(texts.cbegin(), texts.cend()).size(), texts.size());
    }

    void attemptIdentifiers() {
        const RecordingAttemptID first;
        const RecordingAttemptID second;
        QVERIFY(first != second);
        const RecordingAttemptID copy = first;
        QCOMPARE(copy, first);
        QCOMPARE(qHash(copy), qHash(first));
        QCOMPARE(first.rawValue.version(), QUuid::Random);
        const QString text = first.description();
        QCOMPARE(text.size(), 36);
        QCOMPARE(text, text.toUpper());
        QCOMPARE(QUuid::fromString(text), first.rawValue);
    }
};

ORVO_TEST_MAIN(tst_AppStateVocabulary)
#include "tst_AppStateVocabulary.moc"
