#include "LiveDictationSession.h"
#include "SessionFixture.h"

#include <CommonAuth/ASRClient.h>
#include <CommonKit/Completion.h>
#include <TessimarCore/Services/Transcription/LLMTranscriptionService.h>
#include <TessimarCore/StateMachine/AppEvent.h>
#include <TessimarCore/StateMachine/AppState.h>
#include <TessimarCore/StateMachine/RecoverableError.h>
#include <TestSupport/StandInSpeechService.h>
#include <TestSupport/TestMain.h>

#include <QTest>

#include <State/MenuBarAppState.h>

using namespace OrvoKeyboardHelper;
using TessimarCore::AppState;
using TessimarCore::LLMTranscriptionService;
using TessimarCore::RecoverableError;
using TestSupport::StandInSpeechService;

// What a held recording does with the live events of its transcription, on the real transcription
// service over the scripted recorder and the speech stand-in.
class tst_RecordingLiveEvents : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void cleanup() { Testing::drainEvents(); }

    // Partial transcripts become the session's text, a repeated one without a notification of its own;
    // silence changes nothing; a window without voice makes the machine report that no speech came.
    void liveEvents_data() {
        QTest::addColumn<QString>("event");
        QTest::newRow("the same partial twice") << "partial";
        QTest::newRow("silence") << "silence";
        QTest::newRow("no voice in a window") << "no voice";
    }
    void liveEvents() {
        QFETCH(QString, event);
        LiveDictationSession dictation(Testing::sessionCollaborators());
        MenuBarAppState& session = dictation.session();
        QVERIFY(dictation.pressAndHold());
        int textChanges = 0;
        const QObject counting; // ends the count before the session goes
        connect(&session, &MenuBarAppState::transcribedTextChanged, &counting, [&] { ++textChanges; });
        StopTesting::StopHarness& harness = dictation.harness;
        const int connection = harness.speech.connectionCount() - 1;
        const auto partial = StandInSpeechService::Action::send(StandInSpeechService::message(
            QStringLiteral("transcription.partial"), {{"text", "hello there"}}));

        if (event == "partial") {
            harness.speech.perform(connection, partial);
            QVERIFY(harness.advanceUntil([&] { return session.transcribedText() == "hello there"; }));
            harness.speech.perform(connection, partial);
            // A different one after it shows the repeated one was read.
            harness.speech.perform(
                connection, StandInSpeechService::Action::send(StandInSpeechService::message(
                                QStringLiteral("transcription.partial"), {{"text", "hello there you"}})));
            QVERIFY(harness.advanceUntil([&] { return session.transcribedText() == "hello there you"; }));
            QCOMPARE(textChanges, 2);
            QVERIFY(dictation.machine().state().is<AppState::RecordingActive>());
            return;
        }
        if (event == "silence")
            harness.recorder->callbacks.onSilenceDetected(2.0);
        else
            harness.recorder->callbacks.onVADWindowComplete(false);
        harness.time.advance(std::chrono::milliseconds(500));
        QCOMPARE(textChanges, 0);
        if (event == "silence") {
            QVERIFY(dictation.machine().state().is<AppState::RecordingActive>());
            // The stream goes on: a later partial still arrives.
            harness.speech.perform(connection, partial);
            QVERIFY(harness.advanceUntil([&] { return session.transcribedText() == "hello there"; }));
        } else {
            QCOMPARE(dictation.machine().state(),
                     AppState(AppState::Error{RecoverableError::noSpeechDetected}));
        }
    }

    // A recording released while its streaming connection was still being opened is left to the stop:
    // the start subscribes to none of its events and says why.
    void releasedBeforeTheStreamWasConnected() {
        int subscriptions = 0;
        LiveDictationSession dictation(Testing::sessionCollaborators());
        StopTesting::StopHarness& harness = dictation.harness;
        // The connection waits for its token until the test lets it have one.
        const auto token = std::make_shared<CommonKit::Completion<bool>>();
        CommonAuth::ASRClient::shared().configure([token]() -> QCoro::Task<QString> {
            co_await CommonKit::awaitCompletion(token);
            co_return QStringLiteral("token-1");
        });
        connect(&harness.service(), &LLMTranscriptionService::propertyDidChange, &dictation.session(),
                [&](LLMTranscriptionService::Property property) {
                    subscriptions += property == LLMTranscriptionService::Property::eventContinuation;
                });
        QVERIFY(dictation.pressAndHold());
        dictation.release(1500);
        QVERIFY(dictation.machine().state().isStopping());
        token->resolve(true);
        const QString notSubscribing = QStringLiteral("Not subscribing to transcription events after stale "
                                                      "recording start (current=true, state=.stopping");

        QVERIFY(harness.advanceUntil([&] { return harness.log->count(notSubscribing) == 1; }));
        QCOMPARE(subscriptions, 0);
    }
};

ORVO_TEST_MAIN(tst_RecordingLiveEvents)
#include "tst_RecordingLiveEvents.moc"
