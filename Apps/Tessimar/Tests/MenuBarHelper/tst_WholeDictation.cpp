#include "DictationStore.h"
#include "FocusedFieldParts.h"
#include "LiveDictationSession.h"
#include "RefineStandIn.h"
#include "SessionFixture.h"

#include <CommonKit/BundleInfo.h>
#include <OggOpus/OGGOpusDecoder.h>
#include <TessimarCore/Services/Audio/AudioRecorder.h>
#include <TessimarCore/Services/Audio/PulseAudioConnection.h>
#include <TessimarCore/Services/Transcription/AudioRecorderTranscriptionRecording.h>
#include <TessimarCore/StateMachine/AppEvent.h>
#include <TessimarCore/StateMachine/AppState.h>
#include <TestSupport/Await.h>
#include <TestSupport/PrivateDisplayTestMain.h>
#include <TestSupport/PulseTestSources.h>
#include <TestSupport/StandInSpeechService.h>

#include <QElapsedTimer>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <Dictation/DictationContexts.h>
#include <Dictation/DictationInsertion.h>
#include <Dictation/DictationReport.h>
#include <Platform/X11/PasteboardSnapshotReader.h>
#include <cmath>

using namespace OrvoKeyboardHelper;
using TessimarCore::AppEvent;
using TessimarCore::AppState;
using TestSupport::StandInSpeechService;
using Action = StandInSpeechService::Action;

namespace {

TestSupport::PrivateXDisplay* programDisplay = nullptr;

const QString editorBundle = QStringLiteral("org.example.Editor");
const QString heard = QStringLiteral("hello from the test harness the quick brown fox");
const QString refined = QStringLiteral("Hello from the test harness: the quick brown fox.");
const QString inserted = QStringLiteral("Text auto-inserted after Fn release");
const QString saved = QStringLiteral("Saved TranscriptionRecord: ");
const QString folded = QStringLiteral("Loaded lifetime stats: ");
const QString speechModel = QStringLiteral("sv-large-2");

OggOpus::OGGOpusDecodedAudio decoded(const QList<StandInSpeechService::Frame>& frames) {
    QByteArray stream;
    for (const StandInSpeechService::Frame& frame : frames)
        stream += frame.payload;
    return OggOpus::OGGOpusDecoder().decode(stream);
}

// The loudest sample of the Ogg Opus stream the client sent, as a fraction of full scale.
double peakOf(const QList<StandInSpeechService::Frame>& frames) {
    double peak = 0;
    for (const float sample : decoded(frames).samples)
        peak = std::max(peak, double(std::abs(sample)));
    return peak;
}

// Seconds of audio in the Ogg Opus stream the client sent.
double secondsOf(const QList<StandInSpeechService::Frame>& frames) {
    const OggOpus::OGGOpusDecodedAudio audio = decoded(frames);
    return double(audio.samples.size()) / audio.channels / audio.sampleRate;
}

// Waits on the event loop for at most a minute; the harness's clock keeps pace with the real one meanwhile.
bool waitKeepingPace(StopTesting::StopHarness& harness, const std::function<bool()>& condition) {
    QElapsedTimer clock;
    clock.start();
    qint64 moved = 0;
    while (!condition()) {
        if (clock.elapsed() > 60000)
            return false;
        QTest::qWait(10);
        const qint64 now = clock.elapsed();
        if (now > moved)
            harness.time.advance(std::chrono::milliseconds(now - moved),
                                 std::chrono::milliseconds(now - moved));
        moved = now;
    }
    return true;
}

// The latency the sink `name` reports now, in microseconds.
std::optional<qint64> sinkLatencyMicroseconds(const QString& name) {
    const QString sinks = PulseTestSources::pactl({QStringLiteral("list"), QStringLiteral("sinks")});
    const qsizetype at = sinks.indexOf(QStringLiteral("Name: ") + name + QLatin1Char('\n'));
    if (at < 0)
        return std::nullopt;
    static const QRegularExpression latency(QStringLiteral("Latency: (\\d+) usec"));
    const QRegularExpressionMatch match = latency.match(sinks, at);
    if (!match.hasMatch())
        return std::nullopt;
    return match.captured(1).toLongLong();
}

// A recording as the helper makes it: Ogg from the PulseAudio microphone it is given.
std::shared_ptr<TessimarCore::AudioRecorderTranscriptionRecording> oggRecording() {
    TessimarCore::AudioRecorder::Dependencies dependencies;
    dependencies.connection = std::make_shared<TessimarCore::PulseAudioConnection>();
    return std::make_shared<TessimarCore::AudioRecorderTranscriptionRecording>(
        std::make_unique<TessimarCore::AudioRecorder>(TessimarCore::AudioRecorder::Format::ogg,
                                                      dependencies));
}

} // namespace

// One dictation from the key to the field: the session over the real transcription service, whose
// capture hears a private PulseAudio microphone fed with spoken audio, the streaming and refine stand-ins,
// AT-SPI insertion into a Qt field of another process on a display of the test's own, and a real store.
class tst_WholeDictation : public QObject {
    Q_OBJECT

    std::unique_ptr<Testing::FocusedFieldParts> fields;
    std::unique_ptr<PasteboardSnapshotReader> reader;

private Q_SLOTS:
    void initTestCase() {
        ORVO_REQUIRE_SERVICE(TestSupport::Service::PulseAudio);
        ORVO_REQUIRE_SERVICE(TestSupport::Service::SecretService);
        ORVO_REQUIRE_SERVICE(TestSupport::Service::AccessibilityBus);
        QVERIFY(programDisplay);
        // Saving a dictation encrypts its fields with the keyring's key of this group.
        CommonKit::BundleInfo::setMain(
            {QStringLiteral("org.orvokeyboard.tests.dictation%1").arg(QCoreApplication::applicationPid()),
             QStringLiteral("2.4.0"),
             QStringLiteral("1"),
             {{QStringLiteral("KeychainAccessGroup"), QStringLiteral("org.orvokeyboard.tests.shared")}}});
        fields = std::make_unique<Testing::FocusedFieldParts>();
        fields->frontBundle = editorBundle;
        QVERIFY2(fields->waitUntilReady(), "the fields window, the keyboard or accessibility is not there");
        reader = std::make_unique<PasteboardSnapshotReader>();
    }

    void cleanupTestCase() {
        reader.reset();
        fields.reset();
    }

    // Hold, the attempt, capture confirmed, partial text, release, the final transcript, the refined text
    // inserted, the record saved once after the insertion and the held statistics fold run once after it.
    void holdSpeakAndRelease() {
        PulseTestSources::TestMicrophone microphone(QStringLiteral("dictation"));
        QVERIFY(microphone.isLoaded());

        RefineService refine;
        refine.answer(200, refined);
        DictationStore store;
        MenuBarAppState::Collaborators collaborators = Testing::sessionCollaborators();
        refine.route(collaborators);
        store.prepare(collaborators);
        collaborators.frontmostBundleIdentifier = [] { return editorBundle; };
        collaborators.contextCollection = fields->contextCollection();
        // What had happened when the record was saved: its insertion, and a statistics fold; and the
        // processing metadata the record was made with.
        struct SaveMoment {
            int insertions = 0;
            int folds = 0;
            OrvoKeyboard::ProcessingMeta meta;
        };
        QList<SaveMoment> saves;
        // The main program hears of the record once, after the save.
        int announcements = 0;
        collaborators.historyChangePublisher = [&](const QUuid&) { ++announcements; };
        LiveDictationSession dictation(std::move(collaborators), {oggRecording(), microphone.sourceName()});
        const std::shared_ptr<StreamingCapturingLog> log = dictation.harness.log;
        MenuBarAppState& session = dictation.session();
        TessimarCore::AppStateMachine& machine = dictation.machine();
        StopTesting::StopHarness& harness = dictation.harness;
        store.attach(session);
        // A saved dictation becomes the popover's last one as it is saved.
        connect(&session, &MenuBarAppState::lastSuccessfulTranscriptionChanged, this, [&] {
            if (session.lastSuccessfulTranscription())
                saves.append({log->count(inserted), log->count(folded),
                              DictationReport::dictationMeta(session, QDateTime::currentDateTimeUtc())});
        });
        session.insertion().setInsertionParts(fields->insertionParts(*reader));
        // The recogniser names the model it runs the session on.
        harness.scriptReadySession(QStringLiteral("sess-1"), speechModel);
        harness.speech.on("audio.commit", {Action::send(StopTesting::finalSegment(heard)),
                                           Action::send(StandInSpeechService::message("session.finished"))});
        QVERIFY(fields->window.send("focus single"));
        QVERIFY(fields->window.set("single", QString()));

        const auto waitFor = [&](const std::function<bool()>& condition) {
            return waitKeepingPace(harness, condition);
        };

        // Folds before the dictation: the store's attachment loads the totals.
        const int foldsBefore = log->count(folded);

        // Hold: the attempt starts and its capture is confirmed before the hold becomes the recording.
        const QDateTime pressedAt = *dictation.now;
        machine.send(AppEvent::PrimaryKeyDown{});
        QVERIFY(machine.currentRecordingAttemptID());
        const TessimarCore::RecordingAttemptID attempt = *machine.currentRecordingAttemptID();
        QVERIFY(waitFor([&] { return machine.state().is<AppState::AwaitingLongPressOrTap>(); }));
        QVERIFY(session.overlayPresenter().recordingContextNotices().acceptedRecordingInput());
        QCOMPARE(session.recordingAudio().operation()->attemptID, attempt);
        QCOMPARE(session.recordingAudio().operation()->input.deviceUID, microphone.sourceName());
        machine.send(AppEvent::LongPressTimerFired{});
        QVERIFY(machine.state().is<AppState::RecordingActive>());

        // Speech into the microphone; the recogniser's partial text reaches the session.
        QVERIFY(harness.speech.waitForConnections(1));
        const int connection = harness.speech.connectionCount() - 1;
        {
            PulseTestSources::Playback playback(microphone.sinkName(),
                                                qEnvironmentVariable("ORVO_TEST_SPEECH_WAV"));
            QVERIFY(
                waitFor([&] { return harness.speech.connection(connection).binaryFrames().size() > 20; }));
            harness.speech.perform(connection, Action::send(StandInSpeechService::message(
                                                   "transcription.partial", {{"text", "hello from"}})));
            QVERIFY(waitFor([&] { return session.transcribedText() == QStringLiteral("hello from"); }));
            QVERIFY(playback.waitForFinished(30000));
        }
        QVERIFY(saves.isEmpty());

        // Release. The recording is written to its file beside the transcription, which a loaded machine
        // may finish first: the refinement is answered once the file is written, so that the record made
        // after the insertion can name the time the save took.
        refine.backEnd.enqueue("POST", RefineService::refineRoute, TestSupport::StandInReply::hold());
        *dictation.now = pressedAt.addSecs(6);
        machine.send(AppEvent::PrimaryKeyUp{});
        QVERIFY(waitFor([&] {
            return refine.backEnd.heldCount(RefineService::refineRoute) == 1 &&
                   session.transcriptionService().lastAudioSaveDuration().has_value();
        }));
        refine.backEnd.releaseHeld(RefineService::refineRoute);
        QVERIFY(waitFor([&] { return !saves.isEmpty() && machine.state().is<AppState::Idle>(); }));
        QVERIFY(waitFor([&] {
            return log->count(folded) > foldsBefore && !session.lifetimeStatistics().isRecoveryRunning();
        }));

        // What the microphone heard went out to the recogniser.
        QVERIFY2(peakOf(harness.speech.connection(connection).binaryFrames()) > 0.1,
                 "the recogniser got no speech");
        QCOMPARE(harness.speech.connection(connection).framesOfType(QStringLiteral("audio.commit")).size(),
                 1);
        // The final transcript went to the refinement, and the refined text into the field.
        QCOMPARE(refine.backEnd.requestCount(RefineService::refineRoute), 1);
        QVERIFY(refine.backEnd.requests(RefineService::refineRoute).first().body.contains(heard.toUtf8()));
        QVERIFY(waitFor([&] { return fields->window.text("single") == refined; }));
        QCOMPARE(log->count(inserted), 1);

        // The record is saved once, after the insertion, before the statistics fold it held back, which
        // runs once afterwards.
        QCOMPARE(saves.size(), 1);
        QVERIFY(waitFor([&] { return announcements > 0; }));
        QCOMPARE(announcements, 1);
        QCOMPARE(saves.first().insertions, 1);
        QCOMPARE(saves.first().folds, foldsBefore);
        // The record names the model the recogniser reported, and the time the recording took to save.
        QCOMPARE(saves.first().meta.asrModelUsed, std::optional(speechModel));
        QCOMPARE(session.transcriptionService().confirmedASRModelUsed(), std::optional(speechModel));
        QVERIFY(saves.first().meta.audioSaveDuration && *saves.first().meta.audioSaveDuration >= 0);
        QCOMPARE(log->count(saved), 1);
        QCOMPARE(log->count(folded), foldsBefore + 1);
        const auto records = store.records();
        QCOMPARE(records.size(), std::size_t{1});
        QCOMPARE(records.front()->decryptedText(), heard);
        // The dictation counted once: in the shared counters at the save, and in the lifetime totals
        // that the fold moved it into and that the session's counters show.
        const qint64 words = records.front()->wordCount;
        QVERIFY(words > 0);
        QCOMPARE(store.sharedCounter(QStringLiteral("stats.totalWordCount")), words);
        QCOMPARE(store.sharedCounter(QStringLiteral("stats.dictation.totalWordCount")), words);
        QCOMPARE(store.sharedCounter(QStringLiteral("stats.aggregateRevision")), 1);
        QCOMPARE(store.pendingLifetimeChanges(), 0);
        QCOMPARE(store.lifetimeTotals().dictationWordCount, words);
        QCOMPARE(store.lifetimeTotals().dictationTranscriptions, 1);
        QCOMPARE(session.totalWordCount(), words);
        QVERIFY(!session.dictation().historyPendingInsertion);
    }

    // Audio never waits for the target: while the focused application holds every accessibility answer
    // for 3 s, a 4 s hold of speech sends at least 3.9 s of audio to the recogniser.
    void stalledTargetLosesNoAudio() {
        PulseTestSources::TestMicrophone microphone(QStringLiteral("stalled"));
        QVERIFY(microphone.isLoaded());
        // Speech that outlasts the hold: the microphone hears the sink at its pace only while it plays.
        PulseTestSources::WaveFile speech =
            PulseTestSources::WaveFile::read(qEnvironmentVariable("ORVO_TEST_SPEECH_WAV"));
        QVERIFY(speech.sampleRate > 0);
        const std::vector<qint16> once = speech.samples;
        while (speech.samples.size() < std::size_t(speech.sampleRate) * 10)
            speech.samples.insert(speech.samples.end(), once.begin(), once.end());
        QTemporaryDir folder;
        const QString longSpeech = folder.filePath(QStringLiteral("speech.wav"));
        QVERIFY(speech.write(longSpeech));

        MenuBarAppState::Collaborators collaborators = Testing::sessionCollaborators();
        collaborators.frontmostBundleIdentifier = [] { return editorBundle; };
        collaborators.contextCollection = fields->contextCollection();
        LiveDictationSession dictation(std::move(collaborators), {oggRecording(), microphone.sourceName()});
        TessimarCore::AppStateMachine& machine = dictation.machine();
        StopTesting::StopHarness& harness = dictation.harness;
        // The recogniser hears nothing it writes down, so the dictation ends without text to insert.
        harness.speech.on("audio.commit", {Action::send(StopTesting::finalSegment(QString())),
                                           Action::send(StandInSpeechService::message("session.finished"))});
        QVERIFY(fields->window.send("focus single"));
        QVERIFY(fields->window.send("stall-answers 3000"));
        const auto answerAgain = qScopeGuard([this] { fields->window.send("stall-answers 0"); });
        PulseTestSources::Playback playback(microphone.sinkName(), longSpeech, {}, 20);
        // A null sink renders a first block of about 2 s when playback starts; the microphone hears it at
        // the playback's pace once that block has played out.
        QVERIFY(waitKeepingPace(harness, [&] {
            const std::optional<qint64> latency = sinkLatencyMicroseconds(microphone.sinkName());
            return latency && *latency < 50000;
        }));

        // The press, with the key monitor's prefetch; held for 4 s, then released.
        QElapsedTimer held;
        held.start();
        const QDateTime pressedAt = *dictation.now;
        machine.send(AppEvent::PrimaryKeyDown{});
        dictation.session().contexts().prefetchContext(machine.currentRecordingAttemptID());
        QVERIFY(
            waitKeepingPace(harness, [&] { return machine.state().is<AppState::AwaitingLongPressOrTap>(); }));
        const qint64 capturing = held.elapsed();
        machine.send(AppEvent::LongPressTimerFired{});
        QVERIFY(waitKeepingPace(harness, [&] { return held.elapsed() >= 4000; }));
        *dictation.now = pressedAt.addSecs(4);
        machine.send(AppEvent::PrimaryKeyUp{});

        QVERIFY(harness.speech.connectionCount() > 0);
        const int connection = harness.speech.connectionCount() - 1;
        QVERIFY(waitKeepingPace(harness, [&] {
            return !harness.speech.connection(connection)
                        .framesOfType(QStringLiteral("audio.commit"))
                        .isEmpty();
        }));
        const double sent = secondsOf(harness.speech.connection(connection).binaryFrames());
        QVERIFY2(sent >= 3.9,
                 qPrintable(QStringLiteral("%1 s of audio sent; capture confirmed %2 ms after the press")
                                .arg(sent)
                                .arg(capturing)));
        QVERIFY2(peakOf(harness.speech.connection(connection).binaryFrames()) > 0.1,
                 "the recogniser got no speech");
        QVERIFY(waitKeepingPace(harness, [&] { return machine.state().isIdle(); }));

        // The window answers again; a call it answers comes after its answers to every call it held, so the
        // accessibility service has none outstanding when it goes.
        QVERIFY(fields->window.send("stall-answers 0"));
        const qint64 window = fields->window.processID();
        QVERIFY(QTest::qWaitFor(
            [&] {
                AccessibilityService& service = fields->service;
                return TestSupport::await(service.run([&service, window] {
                    return static_cast<bool>(
                        service.focusedElement(service.applicationElement(window)).element);
                }));
            },
            60000));
    }
};

int main(int argc, char** argv) {
    return runOnPrivateDisplay<tst_WholeDictation>(argc, argv, programDisplay);
}

#include "tst_WholeDictation.moc"
