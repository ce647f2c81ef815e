#include "DictationStore.h"
#include "LiveDictationSession.h"
#include "RefineStandIn.h"
#include "SessionFixture.h"

#include <CommonKit/BundleInfo.h>
#include <TessimarCore/Models/TranslationLanguage.h>
#include <TessimarCore/Protocols/TranscriptionState.h>
#include <TessimarCore/Services/History/RecordingHistoryManager.h>
#include <TessimarCore/Services/Transcription/BackgroundRefinementCoordinator.h>
#include <TessimarCore/StateMachine/AppEvent.h>
#include <TessimarCore/StateMachine/AppFatalError.h>
#include <TessimarCore/StateMachine/AppState.h>
#include <TestSupport/Await.h>
#include <TestSupport/StandInSpeechService.h>
#include <TestSupport/TestMain.h>

#include <QDir>
#include <QJsonArray>
#include <QTest>

#include <Dictation/DictationStop.h>
#include <algorithm>
#include <cmath>
#include <limits>

using namespace OrvoKeyboardHelper;
using TessimarCore::AppEvent;
using TessimarCore::AppFatalError;
using TessimarCore::AppState;
using TessimarCore::RecoverableError;
using TestSupport::StandInSpeechService;
using Action = StandInSpeechService::Action;

namespace {

const QString account = QStringLiteral("account-1");
const QString keptAfterCancel =
    QStringLiteral("Captured stop result after processing cancellation; saved retry material if available");

QString words(int count) {
    QStringList list;
    for (int i = 0; i < count; ++i)
        list << QStringLiteral("word");
    return list.join(QLatin1Char(' '));
}

// The recordings in the history's folder, by name.
QStringList recordingFiles() {
    const std::optional<QString> folder = TessimarCore::RecordingHistoryManager::shared().historyDirectory();
    return folder ? QDir(*folder).entryList(QDir::Files, QDir::Name) : QStringList();
}

} // namespace

Q_DECLARE_METATYPE(OrvoKeyboardHelper::ErrorPopupActionKind)

// The release of a held recording against the real transcription service, the speech stand-in and the
// refine stand-in.
class tst_RecordingStop : public QObject {
    Q_OBJECT

    std::unique_ptr<RefineService> refine;

    std::unique_ptr<LiveDictationSession>
    makeDictation(const std::function<void(MenuBarAppState::Collaborators&)>& adjust = {}) {
        MenuBarAppState::Collaborators collaborators = Testing::sessionCollaborators();
        refine->route(collaborators);
        if (adjust)
            adjust(collaborators);
        return std::make_unique<LiveDictationSession>(std::move(collaborators));
    }

    // The length the stop gave the dictation's recording, read as the machine leaves stopping: an outcome
    // without text ends the dictation right after, and the reset that follows takes it along.
    static std::shared_ptr<double> durationAsTheStopEnds(LiveDictationSession& dictation,
                                                         const QObject* context) {
        auto duration = std::make_shared<double>(-1);
        auto stopping = std::make_shared<bool>(false);
        QObject::connect(&dictation.machine(), &TessimarCore::AppStateMachine::statePublished, context,
                         [&dictation, duration, stopping](const AppState& state) {
                             if (std::exchange(*stopping, state.isStopping()) && !state.isStopping() &&
                                 *duration < 0)
                                 *duration = dictation.session().dictation().recording.duration;
                         });
        return duration;
    }

    // The index of the stand-in's newest connection.
    static int lastConnection(const LiveDictationSession& dictation) {
        return dictation.harness.speech.connectionCount() - 1;
    }

    // Holds a recording of `seconds` and releases it; the speech service answers the commit as scripted.
    static bool dictateAndRelease(LiveDictationSession& dictation, double seconds) {
        if (!dictation.pressAndHold())
            return false;
        dictation.capture(seconds);
        dictation.release(qRound64(seconds * 1000) + 500);
        return dictation.harness.advanceUntil([&] {
            return dictation.harness.speech.connection(lastConnection(dictation))
                       .framesOfType(QStringLiteral("audio.commit"))
                       .size() == 1;
        });
    }

private Q_SLOTS:
    void initTestCase() {
        // Saving a dictation encrypts its fields with the keyring's key of this group.
        CommonKit::BundleInfo::setMain(
            {QStringLiteral("org.orvokeyboard.tests.stop%1").arg(QCoreApplication::applicationPid()),
             QStringLiteral("2.4.0"),
             QStringLiteral("1"),
             {{QStringLiteral("KeychainAccessGroup"), QStringLiteral("org.orvokeyboard.tests.shared")}}});
    }
    void init() {
        refine = std::make_unique<RefineService>();
        refine->answer(200, QStringLiteral("Refined text."));
    }
    void cleanup() {
        refine.reset();
        Testing::drainEvents();
    }

    // How a release ends, by how long the key was held, how much audio came and what was heard.
    void stopOutcomes_data() {
        QTest::addColumn<qint64>("heldMS");
        QTest::addColumn<double>("seconds");
        QTest::addColumn<QString>("heard");
        QTest::addColumn<QString>("outcome");
        QTest::newRow("999 ms is too brief") << qint64{999} << 1.0 << "hello there"
                                             << "too brief";
        QTest::newRow("1000 ms is transcribed") << qint64{1000} << 1.0 << "hello there"
                                                << "transcript";
        QTest::newRow("30 words in 3.0 s are speech") << qint64{3000} << 3.0 << words(30) << "transcript";
        QTest::newRow("31 words in 3.0 s are made up") << qint64{3000} << 3.0 << words(31) << "hallucination";
        QTest::newRow("nothing heard in 0.8 s") << qint64{1000} << 0.8 << "  "
                                                << "no speech";
        QTest::newRow("nothing heard in 0.9 s") << qint64{1000} << 0.9 << " "
                                                << "no speech";
        QTest::newRow("nothing heard in 1.0 s") << qint64{1000} << 1.0 << "\n"
                                                << "no speech, kept";
    }
    void stopOutcomes() {
        QFETCH(qint64, heldMS);
        QFETCH(double, seconds);
        QFETCH(QString, heard);
        QFETCH(QString, outcome);
        const QStringList recordingsBefore = recordingFiles();
        int tokenReadsAhead = 0;
        const std::unique_ptr<LiveDictationSession> dictation =
            makeDictation([&](MenuBarAppState::Collaborators& collaborators) {
                collaborators.refineTokenReadAhead = [&tokenReadsAhead] { ++tokenReadsAhead; };
            });
        dictation->scriptFinal(heard);
        // A transcript's dictation waits in its refinement, to be looked at there.
        if (outcome == "transcript")
            refine->backEnd.enqueue("POST", RefineService::refineRoute, TestSupport::StandInReply::hold());
        QVERIFY(dictation->pressAndHold());
        const QObject watching;
        const std::shared_ptr<double> stoppedDuration = durationAsTheStopEnds(*dictation, &watching);
        dictation->capture(seconds);
        dictation->release(heldMS);
        TessimarCore::AppStateMachine& machine = dictation->machine();
        MenuBarAppState& session = dictation->session();

        if (outcome == "too brief") {
            QVERIFY(dictation->harness.advanceUntil([&] { return !machine.state().isStopping(); }));
            QCOMPARE(tokenReadsAhead, 0);
            QCOMPARE(dictation->harness.recorder->stopCount, 0);
            QCOMPARE(session.overlayPresenter().overlay().container, ContainerPhase::hidden);
            QVERIFY(session.transcribedText().isEmpty());
            QCOMPARE(dictation->harness.log->count(QStringLiteral("Short press detected, hint triggered")),
                     1);
            return;
        }
        if (outcome == "transcript") {
            QVERIFY(dictation->harness.advanceUntil(
                [&] { return refine->backEnd.requestCount(RefineService::refineRoute) == 1; }));
            // A stop that goes on to a transcript reads the refinement's token as it begins.
            QCOMPARE(tokenReadsAhead, 1);
            QCOMPARE(session.dictation().transcript.original, heard);
            QCOMPARE(session.dictation().recording.duration, seconds);
            // What was heard went to the refinement as it was.
            const TestSupport::RecordedRequest request =
                refine->backEnd.requests(RefineService::refineRoute).first();
            QVERIFY(request.body.contains(heard.toUtf8()));
            refine->backEnd.releaseHeld(RefineService::refineRoute);
            return;
        }
        QVERIFY(dictation->harness.advanceUntil([&] { return !machine.state().isStopping(); }));
        QCOMPARE(tokenReadsAhead, 1);
        QVERIFY(!session.dictation().hasSuccessfulTranscription());
        QCOMPARE(refine->backEnd.requestCount(RefineService::refineRoute), 0);
        QCOMPARE(*stoppedDuration, seconds);
        QCOMPARE(dictation->harness.log->count(
                     QStringLiteral("ASR hallucination detected: 10.3 words/s (threshold: "
                                    "10.0), discarding 31 words in 3.0s")),
                 outcome == "hallucination" ? 1 : 0);
        // Without a store the audio-only record stops at its first step, which shows it was asked for.
        QCOMPARE(dictation->harness.log->count(QStringLiteral("skipping empty_transcription record save")),
                 outcome == "no speech, kept" ? 1 : 0);
        QCOMPARE(
            dictation->harness.log->count(QStringLiteral("skipping asr_hallucination_discarded record save")),
            outcome == "hallucination" ? 1 : 0);
        // No record names the stop's recording: it does not stay behind, once written.
        QTRY_COMPARE(recordingFiles(), recordingsBefore);
    }

    // A recording's duration as the history keeps it.
    void sanitizedDurations_data() {
        QTest::addColumn<double>("raw");
        QTest::addColumn<double>("kept");
        QTest::newRow("an attachment of 700,000 ms") << 700.0 << 599.0;
        QTest::newRow("ordinary") << 3.5 << 3.5;
        QTest::newRow("negative") << -1.0 << 0.0;
        QTest::newRow("not finite") << std::numeric_limits<double>::infinity() << 0.0;
        QTest::newRow("not a number") << std::nan("") << 0.0;
    }
    void sanitizedDurations() {
        QFETCH(double, raw);
        QFETCH(double, kept);
        QCOMPARE(DictationStop::sanitizedRecordingDuration(raw), kept);
    }

    // Audio longer than a recording may last is saved as the longest one: a stop whose capture hands back
    // 700 s keeps 599 s, whether the transcript came from the stream (the session bounds the captured
    // length) or from the stored audio (the store bounds the attachment's length it writes down).
    void overlongRecordingIsSavedAsTheLongestOne_data() {
        QTest::addColumn<bool>("fromStoredAudio");
        QTest::newRow("streamed transcript") << false;
        QTest::newRow("transcript of the stored audio") << true;
    }
    void overlongRecordingIsSavedAsTheLongestOne() {
        QFETCH(bool, fromStoredAudio);
        DictationStore store;
        const std::unique_ptr<LiveDictationSession> dictation = makeDictation(
            [&](MenuBarAppState::Collaborators& collaborators) { store.prepare(collaborators); });
        MenuBarAppState& session = dictation->session();
        store.attach(session);
        const QObject watching;
        const std::shared_ptr<double> stoppedDuration = durationAsTheStopEnds(*dictation, &watching);
        // Nothing heard, so the stop saves an audio-only record at once.
        if (fromStoredAudio) {
            // The stream ends with no segment: the stored audio is transcribed instead.
            dictation->harness.speech.on("audio.commit",
                                         {Action::send(StandInSpeechService::message("session.finished"))});
            dictation->harness.llmProxy.setAnswerText(QString());
        } else {
            dictation->scriptFinal(QStringLiteral(" "));
        }
        QVERIFY(dictation->pressAndHold());
        dictation->capture(1.0);
        // The capture hands back far more audio at its stop than it streamed.
        constexpr qsizetype bytesPerSecond = 16000 * 2;
        dictation->harness.recorder->captured += QByteArray(699 * bytesPerSecond, '\0');
        dictation->release(1500);
        QVERIFY(dictation->harness.advanceUntil([&] { return store.records().size() == 1; }));
        QCOMPARE(store.records().front()->duration, std::optional{599.0});
        QCOMPARE(*stoppedDuration, 599.0);
        QCOMPARE(dictation->harness.log->count(QStringLiteral(
                     "Sanitized abnormal duration (lastRecordingDuration) from 700.000s to 599.000s")),
                 fromStoredAudio ? 0 : 1);
    }

    // A newer recording began while the stop waited for its transcript: the older result changes nothing.
    void staleResultChangesNothing() {
        const std::unique_ptr<LiveDictationSession> dictation = makeDictation();
        QVERIFY(dictateAndRelease(*dictation, 1.0));
        // A newer recording takes a dictation of its own before the transcript comes back.
        dictation->session().beginDictation();
        const int connection = lastConnection(*dictation);
        dictation->harness.speech.perform(
            connection, Action::send(StopTesting::finalSegment(QStringLiteral("older words"))));
        dictation->harness.speech.perform(connection,
                                          Action::send(StandInSpeechService::message("session.finished")));
        dictation->harness.advanceUntil([] { return false; }, std::chrono::seconds(3));
        QVERIFY(dictation->session().dictation().transcript.original.isEmpty());
        QVERIFY(!dictation->session().dictation().hasSuccessfulTranscription());
        QVERIFY(dictation->machine().state().isStopping());
        QCOMPARE(refine->backEnd.requestCount(RefineService::refineRoute), 0);
    }

    // The microphone went (the sound server restarted under a protected recording) while the stop waited
    // for its transcript: the dictation failed without a retry, and its recording, stored as the stop
    // began, is named by no record. It does not stay behind.
    void aRecordingThatFailedWhileItsStopRanIsRemoved() {
        const std::unique_ptr<LiveDictationSession> dictation = makeDictation();
        const QStringList before = recordingFiles();
        QVERIFY(dictateAndRelease(*dictation, 1.2));
        QVERIFY(dictation->machine().state().isStopping());
        dictation->machine().send(AppEvent::RecordingFailed{AppFatalError::NoAudioInput{}});
        QVERIFY(!dictation->machine().state().isStopping());
        const int connection = lastConnection(*dictation);
        dictation->harness.speech.perform(
            connection, Action::send(StopTesting::finalSegment(QStringLiteral("late words"))));
        dictation->harness.speech.perform(connection,
                                          Action::send(StandInSpeechService::message("session.finished")));
        QVERIFY(dictation->harness.advanceUntil([&] { return recordingFiles() == before; }));
        QVERIFY(!dictation->session().dictation().stopAudioAttachment());
    }

    // A failed finish is shown, told to the state machine and kept as an error record; an authentication
    // failure fails the recording as not signed in, any other the transcription with its message.
    void failures_data() {
        QTest::addColumn<QString>("code");
        QTest::addColumn<bool>("authentication");
        QTest::addColumn<ErrorPopupActionKind>("action");
        QTest::addColumn<QString>("message");
        QTest::newRow("authentication") << "registered_account_required" << true
                                        << ErrorPopupActionKind::dismiss << "Please sign in to continue.";
        QTest::newRow("any other") << "dictionary_sentinel" << false << ErrorPopupActionKind::retry
                                   << "No speech detected.";
    }
    void failures() {
        QFETCH(QString, code);
        QFETCH(bool, authentication);
        QFETCH(ErrorPopupActionKind, action);
        QFETCH(QString, message);
        Testing::ScriptedSleeps sleeps;
        const std::unique_ptr<LiveDictationSession> dictation = makeDictation(
            [&](MenuBarAppState::Collaborators& collaborators) { collaborators.sleep = sleeps.sleep(); });
        dictation->harness.speech.on(
            "audio.commit",
            {Action::send(StandInSpeechService::message("error", {{"code", code}, {"message", "no"}}))});
        QVERIFY(dictateAndRelease(*dictation, 1.0));
        TessimarCore::AppStateMachine& machine = dictation->machine();
        MenuBarAppState& session = dictation->session();
        QVERIFY(dictation->harness.advanceUntil([&] { return !machine.state().isStopping(); }));

        // The user's words for the failure, not the error's technical description.
        QCOMPARE(session.errorMessage(), std::optional(message));
        const AppFatalError failure = authentication
                                          ? AppFatalError(AppFatalError::NotAuthenticated{})
                                          : AppFatalError(AppFatalError::TranscriptionFailed{message});
        QCOMPARE(machine.state(), AppState(AppState::Failure{failure}));
        QCOMPARE(session.overlayPresenter().overlay().popup, std::optional(PopupContent::error(message)));
        QCOMPARE(session.overlayPresenter().errorPopupAction(), action);
        QCOMPARE(session.overlayPresenter().isNonRetryableError(), authentication);
        // The popup goes after 4 s.
        QTRY_VERIFY(std::any_of(sleeps.requests().begin(), sleeps.requests().end(),
                                [](const auto& request) { return request.duration.count() == 4000; }));
        // Without a store the error record stops at its first step, which shows it was asked for.
        QCOMPARE(dictation->harness.log->count(QStringLiteral("skipping error record save")), 1);
        QVERIFY(!session.dictation().hasSuccessfulTranscription());
        QCOMPARE(refine->backEnd.requestCount(RefineService::refineRoute), 0);
    }

    // Processing cancelled while the stop waited: what arrives stays as the material of a retry, and no
    // event is sent.
    void processingCancelledKeepsRetryMaterial_data() {
        QTest::addColumn<QString>("heard");
        QTest::newRow("a transcript") << "kept words";
        QTest::newRow("nothing heard") << " ";
    }
    void processingCancelledKeepsRetryMaterial() {
        QFETCH(QString, heard);
        const std::unique_ptr<LiveDictationSession> dictation = makeDictation();
        QVERIFY(dictateAndRelease(*dictation, 1.2));
        TessimarCore::AppStateMachine& machine = dictation->machine();
        MenuBarAppState& session = dictation->session();
        machine.send(AppEvent::EscapeKeyDown{});
        const AppState cancelled(AppState::Error{RecoverableError::processingCancelled});
        QCOMPARE(machine.state(), cancelled);

        const int connection = lastConnection(*dictation);
        dictation->harness.speech.perform(connection, Action::send(StopTesting::finalSegment(heard)));
        dictation->harness.speech.perform(connection,
                                          Action::send(StandInSpeechService::message("session.finished")));
        QVERIFY(dictation->harness.advanceUntil(
            [&] { return dictation->harness.log->count(keptAfterCancel) == 1; }));
        QCOMPARE(machine.state(), cancelled);
        QCOMPARE(session.dictation().recording.duration, 1.2);
        if (heard.trimmed().isEmpty()) {
            QVERIFY(!session.dictation().hasSuccessfulTranscription());
            QVERIFY(session.dictation().transcript.original.isEmpty());
            // The recording itself, once stored, is what a retry transcribes again.
            QVERIFY(session.dictation().stopAudioAttachment());
            QCOMPARE(session.dictation().stopAudioAttachment()->file.durationMS, qint64{1200});
        } else {
            QVERIFY(session.dictation().hasSuccessfulTranscription());
            QCOMPARE(session.transcribedText(), heard);
            QCOMPARE(session.dictation().transcript.original, heard);
            QCOMPARE(session.dictation().transcript.raw, heard);
        }
        QCOMPARE(refine->backEnd.requestCount(RefineService::refineRoute), 0);
    }

    // A failure after processing was cancelled fails it, unless the cancelled processing was already saved
    // for its retry.
    void failureAfterProcessingCancelled_data() {
        QTest::addColumn<bool>("savedForRetry");
        QTest::newRow("not saved yet") << false;
        QTest::newRow("saved for its retry") << true;
    }
    void failureAfterProcessingCancelled() {
        QFETCH(bool, savedForRetry);
        const std::unique_ptr<LiveDictationSession> dictation = makeDictation();
        QVERIFY(dictateAndRelease(*dictation, 1.0));
        TessimarCore::AppStateMachine& machine = dictation->machine();
        MenuBarAppState& session = dictation->session();
        machine.send(AppEvent::EscapeKeyDown{});
        session.dictation().retry.savedProcessingCancellationRecord = savedForRetry;
        dictation->harness.speech.perform(
            lastConnection(*dictation),
            Action::send(StandInSpeechService::message(
                "error", {{"code", "registered_account_required"}, {"message", "no"}})));
        const QString ignored =
            QStringLiteral("Ignoring stopRecording error after processing-cancelled retry record was saved");
        QVERIFY(dictation->harness.advanceUntil([&] {
            return dictation->harness.log->count(ignored) == 1 || machine.state().is<AppState::Failure>();
        }));
        if (savedForRetry) {
            QCOMPARE(machine.state(), AppState(AppState::Error{RecoverableError::processingCancelled}));
            QCOMPARE(dictation->harness.log->count(QStringLiteral("skipping error record save")), 0);
        } else {
            QCOMPARE(machine.state(),
                     AppState(AppState::Failure{AppFatalError(AppFatalError::NotAuthenticated{})}));
            QCOMPARE(session.overlayPresenter().overlay().popup,
                     std::optional(PopupContent::error(QStringLiteral("Please sign in to continue."))));
            QCOMPARE(dictation->harness.log->count(QStringLiteral("skipping error record save")), 1);
        }
    }

    // The server's raw transcript came early with a ticket for its late refinement: a stale stop gives the
    // ticket back, a current one keeps it for the record.
    void earlyRawTicket_data() {
        QTest::addColumn<bool>("stale");
        QTest::addColumn<bool>("newerTranslates");
        QTest::newRow("current") << false << false;
        QTest::newRow("stale") << true << false;
        QTest::newRow("stale, the newer session translates") << true << true;
    }
    void earlyRawTicket() {
        QFETCH(bool, stale);
        QFETCH(bool, newerTranslates);
        TessimarCore::BackgroundRefinementCoordinator coordinator;
        coordinator.setAccount(account);
        const TessimarCore::BackgroundRefinementContext background(account, &coordinator, std::nullopt);
        const std::unique_ptr<LiveDictationSession> dictation =
            makeDictation([&](MenuBarAppState::Collaborators& collaborators) {
                collaborators.backgroundRefinementContextProvider = [background] {
                    return std::optional(background);
                };
            });
        StopTesting::StopHarness& harness = dictation->harness;
        harness.speech.on(
            "session.create",
            {Action::send(StandInSpeechService::ready("sess-1", true, {QStringLiteral("early_raw_v1")}))});
        QVERIFY(dictation->pressAndHold());
        // The session asked for the early raw result, and the result answers the dictation it described.
        // The session's request reaches the service on a later turn than the press, on a loaded machine
        // after it.
        const auto sessionRequests = [&] {
            return harness.speech.connection(lastConnection(*dictation))
                .framesOfType(QStringLiteral("session.create"));
        };
        QVERIFY(harness.advanceUntil([&] { return !sessionRequests().isEmpty(); }));
        const QList<StandInSpeechService::Frame> create = sessionRequests();
        QCOMPARE(create.size(), 1);
        const QJsonObject refineConfig = create.first().json().value(QStringLiteral("refine")).toObject();
        QVERIFY(create.first()
                    .json()
                    .value(QStringLiteral("capabilities"))
                    .toArray()
                    .contains(QStringLiteral("early_raw_v1")));
        dictation->capture(1.0);
        dictation->release(1500);
        QVERIFY(harness.advanceUntil([&] {
            return harness.speech.connection(lastConnection(*dictation))
                       .framesOfType(QStringLiteral("audio.commit"))
                       .size() == 1;
        }));
        MenuBarAppState& session = dictation->session();
        if (stale)
            session.beginDictation();
        if (newerTranslates)
            session.setTranslationLanguage(TessimarCore::TranslationLanguage::english());
        // The raw transcript comes back only now, to the stop that sent the commit.
        harness.speech.perform(
            lastConnection(*dictation),
            Action::send(StopTesting::earlyRawResult(
                QStringLiteral("raw words"),
                refineConfig.value(QStringLiteral("language_variant_preferences")).toObject())));
        TessimarCore::AppStateMachine& machine = dictation->machine();
        QVERIFY(harness.advanceUntil([&] {
            return stale ? coordinator.pendingCount() == 0 &&
                               harness.service().state() ==
                                   TessimarCore::TranscriptionState::completed(QStringLiteral("raw words"))
                         : machine.state().is<AppState::Idle>();
        }));
        if (stale) {
            harness.advanceUntil([] { return false; }, std::chrono::seconds(2));
            QVERIFY(!session.dictation().earlyRawDelivery);
            QVERIFY(!session.dictation().hasSuccessfulTranscription());
            QVERIFY(machine.state().isStopping());
            QCOMPARE(coordinator.pendingCount(), 0);
        } else {
            // The raw text was the dictation's text, and its ticket waits for the record.
            QCOMPARE(refine->backEnd.requestCount(RefineService::refineRoute), 0);
            QCOMPARE(coordinator.pendingCount(), 1);
        }
    }

    // A stop that arrives outside stopping only logs.
    void stopOutsideStoppingIsIgnored() {
        const std::unique_ptr<LiveDictationSession> dictation = makeDictation();
        TestSupport::await(dictation->session().stopRecording());
        QCOMPARE(
            dictation->harness.log->count(QStringLiteral("Ignoring stale stopRecording invocation (state=")),
            1);
        QCOMPARE(dictation->session().overlayPresenter().overlay().container, ContainerPhase::hidden);
    }
};

ORVO_TEST_MAIN(tst_RecordingStop)
#include "tst_RecordingStop.moc"
