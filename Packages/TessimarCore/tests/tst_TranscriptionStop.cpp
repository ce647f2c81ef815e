#include "StopFixture.h"

#include <CommonKit/CancellationToken.h>
#include <TessimarCore/Errors/StreamingASRError.h>
#include <TessimarCore/Protocols/TranscriptionError.h>
#include <TessimarCore/Services/History/RecordingHistoryManager.h>
#include <TestSupport/Await.h>
#include <TestSupport/TestMain.h>

#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

using namespace TessimarCore;
using namespace StopTesting;
using namespace std::chrono_literals;
using TestSupport::StandInReply;
using TestSupport::StandInSpeechService;
using Action = StandInSpeechService::Action;

namespace {

QString errorText(const std::exception_ptr& error) {
    if (!error)
        return QStringLiteral("none");
    try {
        std::rethrow_exception(error);
    } catch (const TranscriptionError& failure) {
        return failure.kind() == TranscriptionError::Kind::sessionInvalidated
                   ? QStringLiteral("sessionInvalidated")
                   : failure.errorDescription();
    } catch (const StreamingASRError& failure) {
        return QStringLiteral("streaming:") + failure.serverCode();
    } catch (const CommonKit::CancelledError&) {
        return QStringLiteral("cancelled");
    } catch (const std::exception& failure) {
        return QString::fromUtf8(failure.what());
    }
}

// The chat answers "fallback words" unless a test scripts otherwise.
void answerChats(StopHarness& harness, const QString& text = QStringLiteral("fallback words")) {
    harness.llmProxy.setAnswerText(text);
}

} // namespace

// The second half of a dictation against the stand-ins: the streaming final, the short deadlines, the
// HTTP fallback alone or raced against a late stream, the rejections, stale stops and the stored audio.
class tst_TranscriptionStop : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void cleanup() { settlePendingWork(); }

    void beginNeedsARecording() {
        StopHarness harness;
        try {
            harness.begin();
            QFAIL("began without a recording");
        } catch (const TranscriptionError& error) {
            QCOMPARE(error.errorDescription(), QStringLiteral("Not currently recording"));
        }
        QCOMPARE(harness.service().state(), TranscriptionState::idle());
        QCOMPARE(harness.recorder->stopCount, 0);
    }

    // Final segments joined with nothing between them; the stored recording arrives afterwards and
    // decodes with an independent decoder.
    // The model the attempt names is the one the server said it runs the session on, "stream-c" when it
    // named none; the recording's save is timed once it is stored.
    void streamingSuccess_data() {
        QTest::addColumn<std::optional<QString>>("serverModel");
        QTest::addColumn<QString>("modelUsed");
        QTest::newRow("the server names its model")
            << std::optional(QStringLiteral("sv-large-2")) << "sv-large-2";
        QTest::newRow("the server names none") << std::optional<QString>() << "stream-c";
    }
    void streamingSuccess() {
        QFETCH(std::optional<QString>, serverModel);
        QFETCH(QString, modelUsed);
        StopHarness harness;
        harness.scriptReadySession(QStringLiteral("sess-1"), serverModel);
        harness.speech.on("audio.commit", {Action::send(finalSegment(QStringLiteral("Hello "))),
                                           Action::send(finalSegment(QStringLiteral("world."))),
                                           Action::send(StandInSpeechService::message("session.finished"))});
        const RecordingAttemptID attempt;
        QVERIFY(harness.startRecording(attempt, 7));
        // 1.5 s in all: seven 200 ms chunks and 100 ms more.
        harness.recorder->captured += QByteArray(3200, '\0');
        QCOMPARE(harness.recorder->captured.size(), 48000);

        const StopTranscriptionSnapshot snapshot = harness.begin();
        QCOMPARE(harness.service().state(), TranscriptionState::processing());
        QCOMPARE(harness.service().lastRecordingDuration(), 1.5);
        QCOMPARE(harness.service().lastLogicalActionId(), std::optional(attempt.description()));
        QVERIFY(snapshot.audioPersistTask);
        const auto outcome = harness.finish(snapshot);
        QVERIFY(harness.advanceUntil([&] { return outcome->done; }, 5s));
        QVERIFY2(!outcome->error, qPrintable(errorText(outcome->error)));
        QCOMPARE(outcome->result->text, QStringLiteral("Hello world."));
        QVERIFY(!outcome->result->audioAttachment);
        QCOMPARE(harness.service().state(), TranscriptionState::completed(QStringLiteral("Hello world.")));
        QCOMPARE(drainEvents(harness.events), QStringList({"final:Hello world.", "end"}));
        QCOMPARE(harness.service().streamingRaceWinner(), std::optional(StreamingASRRaceWinner::streaming));
        QCOMPARE(harness.service().lastASRModelUsed(), std::optional(modelUsed));
        QCOMPARE(harness.service().confirmedASRModelUsed(), serverModel);
        QVERIFY(!harness.service().activeStopToken());
        const QStringList summary = harness.logLines(QStringLiteral("Streaming attempt summary"));
        QCOMPARE(summary.size(), 1);
        QVERIFY2(summary[0].contains(QStringLiteral("outcome=streaming_success")), qPrintable(summary[0]));
        QVERIFY(summary[0].contains(QStringLiteral("segments=2 v2_refine=false")));

        const auto pending = outcome->result->pendingAudioAttachment;
        QVERIFY(pending);
        QVERIFY(QTest::qWaitFor([&] { return pending->isSettled(); }, 10000));
        const auto attachment = attachmentOf(pending);
        QVERIFY(attachment);
        QCOMPARE(attachment->fileType, QStringLiteral("audio/ogg"));
        QCOMPARE(attachment->file.durationMS, 1500);
        QCOMPARE(harness.service().lastAudioFile(), std::optional(attachment->file));
        QCOMPARE(harness.service().lastAudioFileType(), std::optional(QStringLiteral("audio/ogg")));
        QVERIFY(harness.service().lastAudioSaveDuration() && *harness.service().lastAudioSaveDuration() >= 0);

        const auto path = RecordingHistoryManager::shared().audioFileURL(attachment->file.filename);
        QVERIFY(path);
        QTemporaryDir scratch;
        const QString decoded = scratch.filePath(QStringLiteral("decoded.wav"));
        QCOMPARE(
            QProcess::execute(QStringLiteral("opusdec"), {QStringLiteral("--quiet"), QStringLiteral("--rate"),
                                                          QStringLiteral("16000"), *path, decoded}),
            0);
        // About 1.5 s of 16 kHz 16-bit mono.
        const qint64 decodedBytes = QFileInfo(decoded).size();
        QVERIFY2(decodedBytes > 47000 && decodedBytes < 49000, qPrintable(QString::number(decodedBytes)));
    }

    // The final wait takes up the session's end in the turn it arrives, not at its next poll step: here the
    // clock stands still, so only the streaming events can end the wait.
    void finalEndsTheWaitAtOnce() {
        StopHarness harness;
        harness.scriptReadySession();
        harness.speech.on("audio.commit", {Action::send(finalSegment(QStringLiteral("At once."))),
                                           Action::send(StandInSpeechService::message("session.finished"))});
        QVERIFY(harness.startRecording(RecordingAttemptID()));
        const auto outcome = harness.finish(harness.begin());
        const std::chrono::nanoseconds stopped = harness.time.now();
        QVERIFY(QTest::qWaitFor([&] { return outcome->done; }, 10000));
        QVERIFY2(!outcome->error, qPrintable(errorText(outcome->error)));
        QCOMPARE(outcome->result->text, QStringLiteral("At once."));
        QCOMPARE(harness.time.now(), stopped);
    }

    // The final never comes: the short deadline runs from the stop request while no commit was seen,
    // from the commit once it was, and the race then lets the HTTP transcript win.
    void withheldFinal_data() {
        QTest::addColumn<bool>("committed");
        QTest::newRow("before the commit") << false;
        QTest::newRow("after the commit") << true;
    }
    void withheldFinal() {
        QFETCH(bool, committed);
        StopHarness harness;
        answerChats(harness);
        if (committed)
            harness.scriptReadySession();
        const RecordingAttemptID attempt;
        QVERIFY(harness.startRecording(attempt));
        const StopTranscriptionSnapshot snapshot = harness.begin();
        const auto outcome = harness.finish(snapshot);
        const auto raceStarted = [&] {
            return !harness.logLines(QStringLiteral("ASR fallback race started")).isEmpty();
        };
        if (committed)
            QVERIFY(harness.speech.waitForFrames(0, "audio.commit"));
        QVERIFY(QTest::qWaitFor([&] { return !committed || harness.clients[0]->commitInstant(); }));
        const auto anchor = committed ? *harness.clients[0]->commitInstant() : snapshot.stopRequestedInstant;
        // Nothing fires before the deadline, and the deadline fires within one poll step of it.
        harness.time.advance(
            std::chrono::duration_cast<std::chrono::milliseconds>(anchor + 2400ms - harness.time.now()));
        QVERIFY(!raceStarted());
        QVERIFY(harness.advanceUntil(raceStarted, 200ms));
        QVERIFY(harness.time.now() - anchor <= 2550ms);
        QVERIFY(harness.advanceUntil([&] { return outcome->done; }, 10s));
        QVERIFY2(!outcome->error, qPrintable(errorText(outcome->error)));
        QCOMPARE(outcome->result->text, QStringLiteral("fallback words"));
        QCOMPARE(harness.service().lastStreamingRecoveryTrigger(),
                 std::optional(committed ? QStringLiteral("post_commit_final_timeout")
                                         : QStringLiteral("pre_commit_timeout")));
        QCOMPARE(harness.service().lastStreamingCommitSent(), std::optional(committed));
        QCOMPARE(harness.service().lastStreamingError(),
                 std::optional(committed ? StreamingASRError::finalResultTimeout()
                                         : StreamingASRError::preCommitFinalTimeout()));
        QCOMPARE(harness.service().streamingRaceWinner(),
                 std::optional(StreamingASRRaceWinner::httpFallback));
        QCOMPARE(harness.service().lastStreamingUsedFallback(), std::optional(true));
        QCOMPARE(harness.logLines(QStringLiteral("outcome=http_fallback_race_winner ")).size(), 1);
        QCOMPARE(drainEvents(harness.events), QStringList({"final:fallback words", "end"}));
    }

    // A final that arrives after the deadline, with the session finishing, wins the race over the HTTP
    // transcript held back; an HTTP no-speech result waits for the 3.5 s point.
    void raceAgainstTheStandIns_data() {
        QTest::addColumn<QString>("scenario");
        QTest::addColumn<QString>("outcome");
        QTest::addColumn<QString>("text");
        QTest::newRow("late final") << "late final"
                                    << "streaming_race_winner"
                                    << "late words";
        // A blank transcript is no speech; it wins unchanged.
        QTest::newRow("no speech") << "no speech"
                                   << "http_fallback_no_speech_race_winner"
                                   << "   ";
    }
    void raceAgainstTheStandIns() {
        QFETCH(QString, scenario);
        QFETCH(QString, outcome);
        QFETCH(QString, text);
        StopHarness harness;
        harness.scriptReadySession();
        if (scenario == QLatin1String("late final"))
            harness.llmBackEnd.enqueue("POST", TestSupport::StandInLLMProxy::chatRoute(),
                                       StandInReply::hold());
        else
            answerChats(harness, QStringLiteral("   "));
        QVERIFY(harness.startRecording(RecordingAttemptID()));
        const auto stop = harness.finish(harness.begin());
        QVERIFY(harness.speech.waitForFrames(0, "audio.commit"));
        QVERIFY(harness.advanceUntil(
            [&] { return !harness.logLines(QStringLiteral("ASR fallback race started")).isEmpty(); }, 5s));
        const auto raceStart = harness.time.now();
        if (scenario == QLatin1String("late final")) {
            harness.speech.perform(0, Action::send(finalSegment(QStringLiteral("late words"))));
            harness.speech.perform(0, Action::send(StandInSpeechService::message("session.finished")));
        } else {
            // The empty transcript comes back at once but is held until the decision point.
            QVERIFY(harness.llmBackEnd.waitForRequests(TestSupport::StandInLLMProxy::chatRoute(), 1));
            QVERIFY(QTest::qWaitFor(
                [&] { return !harness.logLines(QStringLiteral("no-speech result pending")).isEmpty(); }));
            QVERIFY(!stop->done);
        }
        QVERIFY(harness.advanceUntil([&] { return stop->done; }, 10s));
        QVERIFY2(!stop->error, qPrintable(errorText(stop->error)));
        QCOMPARE(stop->result->text, text);
        QCOMPARE(harness.logLines(QStringLiteral("outcome=") + outcome + QLatin1Char(' ')).size(), 1);
        if (scenario == QLatin1String("no speech"))
            QVERIFY(harness.time.now() - raceStart >= 1000ms);
        harness.llmBackEnd.releaseHeld();
    }

    // A stream that finishes with no segment, or whose connection drops, is given up for one HTTP
    // transcription of the stored audio.
    void streamGivenUp_data() {
        QTest::addColumn<QString>("ending");
        QTest::addColumn<QString>("warning");
        QTest::newRow("finished with no segment") << "finished"
                                                  << "Streaming session finished with no segments";
        QTest::newRow("disconnect") << "drop"
                                    << "falling back to HTTP ASR";
    }
    void streamGivenUp() {
        QFETCH(QString, ending);
        QFETCH(QString, warning);
        StopHarness harness;
        answerChats(harness);
        harness.scriptReadySession();
        harness.speech.on("audio.commit",
                          {ending == QLatin1String("drop")
                               ? Action::drop()
                               : Action::send(StandInSpeechService::message("session.finished"))});
        QVERIFY(harness.startRecording(RecordingAttemptID()));
        const auto stop = harness.finish(harness.begin());
        QVERIFY(harness.advanceUntil([&] { return stop->done; }, 10s));
        QVERIFY2(!stop->error, qPrintable(errorText(stop->error)));
        QCOMPARE(stop->result->text, QStringLiteral("fallback words"));
        QVERIFY(!harness.logLines(warning).isEmpty());
        QCOMPARE(harness.logLines(QStringLiteral("outcome=http_fallback ")).size(), 1);
        QCOMPARE(harness.service().lastASRModelUsed(), std::optional(QStringLiteral("asr-a")));
        QCOMPARE(harness.service().lastStreamingUsedFallback(), std::optional(true));
        QVERIFY(stop->result->audioAttachment);

        // The chat carries the uploaded recording's address and its duration in a header.
        const auto chats = harness.chats();
        QCOMPARE(chats.size(), 1);
        QCOMPARE(chats[0].header("x-orvo-audio-duration-ms"), QByteArray("1000"));
        const QJsonObject body = QJsonDocument::fromJson(chats[0].body).object();
        QVERIFY2(QString::fromUtf8(chats[0].body).contains(QStringLiteral("/oss/object/")),
                 chats[0].body.constData());
        QVERIFY(!body.contains(QStringLiteral("model")));
    }

    // The server's rejections fail the stop with the user's message and end the event stream.
    void rejections_data() {
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("message");
        QTest::newRow("registered_account_required") << "registered_account_required"
                                                     << "Please sign in to continue.";
        QTest::newRow("dictionary_sentinel") << "dictionary_sentinel"
                                             << "No speech detected.";
    }
    void rejections() {
        QFETCH(QString, code);
        QFETCH(QString, message);
        StopHarness harness;
        harness.scriptReadySession();
        harness.speech.on(
            "audio.commit",
            {Action::send(StandInSpeechService::message("error", {{"code", code}, {"message", "no"}}))});
        QVERIFY(harness.startRecording(RecordingAttemptID()));
        const auto stop = harness.finish(harness.begin());
        QVERIFY(harness.advanceUntil([&] { return stop->done; }, 5s));
        QCOMPARE(errorText(stop->error), QStringLiteral("streaming:") + code);
        QCOMPARE(harness.service().state(), TranscriptionState::failed(message));
        QCOMPARE(drainEvents(harness.events), QStringList({"error:" + message, "end"}));
        QCOMPARE(harness.service().lastStreamingUsedFallback(), std::optional(false));
        QVERIFY(harness.chats().isEmpty());
    }

    // An HTTP transcript that comes back after a newer attempt began is dropped, and the newer
    // attempt's event stream goes on delivering.
    void staleFallbackLeavesTheNewerAttemptAlone() {
        StopHarness harness;
        harness.llmBackEnd.enqueue("POST", TestSupport::StandInLLMProxy::chatRoute(), StandInReply::hold());
        answerChats(harness);
        QVERIFY(harness.startRecording(RecordingAttemptID()));
        const auto stop = harness.finish(harness.begin());
        QVERIFY(harness.advanceUntil(
            [&] { return !harness.logLines(QStringLiteral("ASR fallback race started")).isEmpty(); }, 5s));
        QVERIFY(harness.llmBackEnd.waitForRequests(TestSupport::StandInLLMProxy::chatRoute(), 1));

        harness.scriptReadySession(QStringLiteral("sess-2"));
        QVERIFY(harness.startRecording(RecordingAttemptID()));
        const auto newer = harness.service().events();
        harness.llmBackEnd.releaseHeld();
        QVERIFY(harness.advanceUntil([&] { return stop->done; }, 5s));
        QCOMPARE(errorText(stop->error), QStringLiteral("sessionInvalidated"));
        QCOMPARE(harness.service().state(), TranscriptionState::recording());

        const int connection = harness.speech.connectionCount() - 1;
        harness.speech.perform(connection, Action::send(StandInSpeechService::message(
                                               "transcription.partial", {{"text", "still here"}})));
        QVERIFY(QTest::qWaitFor([&] { return newer->bufferedCount() > 0; }));
        QVERIFY(!newer->isFinished());
        QCOMPARE(harness.service().partialText(), QStringLiteral("still here"));
    }

    // The stored recording of a stop that finishes after a newer attempt began is handed back but not
    // recorded on the service.
    void lateAttachmentLeavesTheNewerAttemptAlone() {
        StopHarness harness;
        harness.scriptReadySession();
        harness.speech.on("audio.commit", {Action::send(finalSegment(QStringLiteral("words"))),
                                           Action::send(StandInSpeechService::message("session.finished"))});
        QVERIFY(harness.startRecording(RecordingAttemptID()));
        StopTranscriptionSnapshot snapshot = harness.begin();
        // Storage that ends only when the test says so.
        const auto storing =
            std::make_shared<CommonKit::Completion<std::optional<StopAudioPersistence::Output>>>();
        snapshot.audioPersistTask = storing;
        const auto stop = harness.finish(snapshot);
        QVERIFY(harness.advanceUntil([&] { return stop->done; }, 5s));
        QVERIFY(stop->result);
        const auto pending = stop->result->pendingAudioAttachment;
        QVERIFY(pending && !pending->isSettled());
        harness.service().cancelTranscription();
        const AudioFileInfo file{QStringLiteral("late.ogg"), 1000, 4321};
        storing->resolve(
            StopAudioPersistence::Output{QByteArray(4321, 'x'), QStringLiteral("ogg"), file, 0.02});
        QVERIFY(QTest::qWaitFor([&] { return pending->isSettled(); }, 10000));
        QCOMPARE(attachmentOf(pending),
                 std::optional(TranscriptionAudioAttachment{file, QStringLiteral("audio/ogg")}));
        QVERIFY(!harness.service().lastAudioFile());
        QVERIFY(!harness.service().lastAudioFileType());
    }

    // A stop cancelled while it gives the streaming winner its refine grace returns at once, before
    // the grace or another poll step has passed.
    void cancelledInTheRefineGrace() {
        StopHarness harness;
        harness.scriptReadySession();
        harness.service().setStreamingRefineConfig(dictationConfig());
        harness.llmBackEnd.enqueue("POST", TestSupport::StandInLLMProxy::chatRoute(), StandInReply::hold());
        QVERIFY(harness.startRecording(RecordingAttemptID()));
        CommonKit::CancellationSource cancel;
        const StopTranscriptionSnapshot snapshot = harness.begin();
        const auto stop = harness.finish(snapshot, cancel.token());
        QVERIFY(harness.speech.waitForFrames(0, "audio.commit"));
        QVERIFY(harness.advanceUntil(
            [&] { return !harness.logLines(QStringLiteral("ASR fallback race started")).isEmpty(); }, 5s));
        harness.speech.perform(0, Action::send(finalSegment(QStringLiteral("late"))));
        QVERIFY(QTest::qWaitFor([&] { return !harness.service().streamingFinalSegments().isEmpty(); }));
        // The race declares the stream ready at its completion deadline, 10 s after the stop, and the
        // winner then waits up to 0.5 s for a refinement that never comes.
        harness.time.advance(std::chrono::duration_cast<std::chrono::milliseconds>(
            snapshot.stopRequestedInstant + 10000ms - harness.time.now()));
        harness.time.advance(150ms);
        QVERIFY(!stop->done);
        QVERIFY(!harness.service().streamingFinalSegments().isEmpty());
        cancel.cancel();
        settlePendingWork();
        QVERIFY(QTest::qWaitFor([&] { return stop->done; }, 1000));
        QCOMPARE(errorText(stop->error), QStringLiteral("cancelled"));
        QCOMPARE(harness.service().state(), TranscriptionState::idle());
        harness.llmBackEnd.releaseHeld();
    }

    // The settle after the last final segment runs on the monotonic clock (here the harness's, which moves
    // only when the test moves it). The wall clock running ahead of it, as after a step forward, cuts no
    // trailing segment; running behind it, as after a step back, holds no stop.
    void finalSettleIgnoresTheWallClock_data() {
        QTest::addColumn<bool>("forward");
        QTest::newRow("wall clock stepped forward: the trailing segment is kept") << true;
        QTest::newRow("wall clock stepped back: the stop ends once the settle passed") << false;
    }
    void finalSettleIgnoresTheWallClock() {
        QFETCH(bool, forward);
        StopHarness harness;
        harness.scriptReadySession();
        harness.speech.on("audio.commit", {Action::send(finalSegment(QStringLiteral("Hello ")))});
        QVERIFY(harness.startRecording(RecordingAttemptID()));
        const auto outcome = harness.finish(harness.begin());
        harness.service().preferASRFinalForActiveStop();
        QVERIFY(harness.service().streamingStopWaitPolicy() ==
                LLMTranscriptionService::StreamingStopWaitPolicy::asrFinal);
        QVERIFY(QTest::qWaitFor([&] { return harness.service().streamingFinalSegments().size() == 1; }));
        const std::chrono::nanoseconds arrived = harness.time.now();
        if (forward) {
            // Real time passes with the monotonic clock standing still; an event then makes the wait look.
            QTest::qWait(300);
            harness.speech.perform(0, Action::send(StandInSpeechService::message("transcription.partial",
                                                                                 {{"text", "Hello wor"}})));
            QVERIFY(QTest::qWaitFor(
                [&] { return harness.service().partialText() == QStringLiteral("Hello wor"); }));
            QVERIFY(!outcome->done);
            harness.speech.perform(0, Action::send(finalSegment(QStringLiteral("world."))));
            QVERIFY(QTest::qWaitFor([&] { return harness.service().streamingFinalSegments().size() == 2; }));
            QVERIFY(harness.advanceUntil([&] { return outcome->done; }, 1s));
            QVERIFY2(!outcome->error, qPrintable(errorText(outcome->error)));
            QCOMPARE(outcome->result->text, QStringLiteral("Hello world."));
        } else {
            // The monotonic clock moves on while hardly any real time passes.
            QVERIFY(harness.advanceUntil([&] { return outcome->done; }, 400ms));
            QVERIFY(harness.time.now() - arrived <= 250ms);
            QVERIFY2(!outcome->error, qPrintable(errorText(outcome->error)));
            QCOMPARE(outcome->result->text, QStringLiteral("Hello "));
        }
    }

    // The deadlines run on the monotonic clock: real time passing (as a wall-clock jump would) fires none.
    void wallClockTimeFiresNoDeadline() {
        StopHarness harness;
        QVERIFY(harness.startRecording(RecordingAttemptID()));
        const auto stop = harness.finish(harness.begin());
        QTest::qWait(2700);
        QVERIFY(harness.logLines(QStringLiteral("ASR fallback race started")).isEmpty());
        QVERIFY(!stop->done);
        harness.service().cancelTranscription();
        QVERIFY(harness.advanceUntil([&] { return stop->done; }, 1s));
        QCOMPARE(errorText(stop->error), QStringLiteral("sessionInvalidated"));
    }
};

ORVO_TEST_MAIN(tst_TranscriptionStop)
#include "tst_TranscriptionStop.moc"
