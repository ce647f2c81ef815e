// The time from a dictation's key press to the first audio frame at the speech service, through the
// session's start (microphone and sign-in gates, the key monitor's prefetch of the context at "off" from
// the focused field of another process, the prompt, the audio operation and its capture confirmation),
// beside the transcription service's own startTranscription to the first frame. Both open their
// connection at the start, capture from the same PulseAudio microphone through a service built as the
// helper builds it, and stream to the same loopback service, with noise playing into the microphone: the
// difference is the session's own start work. The session starts against the field answering at once and
// against the same field whose application holds every accessibility answer for 3 s, which the start must
// not wait for. Runs beside its own X display, accessibility bus, keyring, sound server and home folder;
// the account is signed in.
//
// The session's key press to its capture start with a field capability cache of 500 records of other
// fields, beside the same start of a session whose cache is empty, in turn at every iteration: the start
// must not store the cache.
//
// And the real OrvoKeyboardHelper program on a desktop of its own (as bench_HelperDictation drives it):
// its first dictation 3 s after it started, beside a dictation of a helper that dictated before, each from
// the key press to the first audio frame at its speech stand-in. A rising sweep plays into its microphone
// from the press; "audio_begins_ms" is how far into the sweep the audio the stand-in received begins, the
// part of what the user said that capture did not keep. These rows need the helper's service-origin
// override: the bench preset's build.

#include "AuthFixtures.h"
#include "BenchmarkRun.h"
#include "DesktopBenchmark.h"
#include "FocusedFieldParts.h"
#include "LoopbackSpeechService.h"
#include "LoopbackUploads.h"
#include "PairedTimes.h"
#include "SessionFixture.h"
#include "SteadyNoise.h"

#include <CommonAuth/ASRClient.h>
#include <CommonAuth/AuthClient.h>
#include <CommonKit/LogKit.h>
#include <CommonLLM/LLMClient.h>
#include <CommonSettings/UserDefaults.h>
#include <OggOpus/OGGOpusDecoder.h>
#include <Shared/Config/AppConfig.h>
#include <TessimarCore/Models/StreamingASROption.h>
#include <TessimarCore/Services/Audio/AudioCaptureStopReceipt.h>
#include <TessimarCore/Services/Audio/AudioRecorder.h>
#include <TessimarCore/Services/Transcription/LLMTranscriptionService.h>
#include <TessimarCore/StateMachine/AppEvent.h>
#include <TessimarCore/StateMachine/AppState.h>
#include <TessimarCore/StateMachine/AppStateMachine.h>
#include <TestSupport/HelperEndToEnd.h>
#include <TestSupport/PulseTestSources.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>

#include <Dictation/DictationContexts.h>
#include <Services/FieldCapabilityCache.h>
#include <X11/keysym.h>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdio>
#include <exception>
#include <functional>
#include <memory>
#include <optional>

using namespace OrvoKeyboardHelper;
using TessimarCore::AppEvent;
using TessimarCore::AppState;
using TessimarCore::LLMTranscriptionService;
using TessimarCore::RecordingAttemptID;

namespace {

using Clock = std::chrono::steady_clock;

// A service as the helper builds it: Ogg capture from the default microphone, real streaming clients.
std::shared_ptr<LLMTranscriptionService> helperService() {
    return std::make_shared<LLMTranscriptionService>(CommonLLM::LLMClient::shared(),
                                                     TessimarCore::AudioRecorder::Format::ogg);
}

// How a start of the service ended.
struct ServiceStartEnd {
    bool ended = false;
    std::exception_ptr error;
};

QCoro::Task<> startService(std::shared_ptr<LLMTranscriptionService> service, RecordingAttemptID attempt,
                           std::shared_ptr<ServiceStartEnd> end) {
    try {
        co_await service->startTranscription(attempt, []() -> QCoro::Task<bool> { co_return true; });
    } catch (...) {
        end->error = std::current_exception();
    }
    end->ended = true;
}

// A field capability cache on a suite of its own, holding `records` predictions for fields of other
// applications, as the classifier makes them.
std::shared_ptr<FieldCapabilityCache> capabilityCache(const QString& suite, int records) {
    const std::shared_ptr<CommonSettings::UserDefaults> store = CommonSettings::UserDefaults::suite(suite);
    QJsonArray stored;
    for (int index = 0; index < records; ++index) {
        const FieldCapabilityKey key{QStringLiteral("org.example.application%1").arg(index),
                                     QStringLiteral("AXTextArea"),
                                     FieldCapabilityKey::signature(QStringLiteral("editor-%1").arg(index))};
        FieldCapability capability;
        capability.classifierVersion = QStringLiteral("1.0");
        capability.strategy = InsertionStrategy::fullTextContains;
        capability.confidence = CapabilityConfidence::high;
        capability.reason = QStringLiteral("native AXTextArea");
        capability.predictedAt = QDateTime::currentDateTimeUtc();
        stored.append(QJsonObject{{QStringLiteral("key"), key.toJson()},
                                  {QStringLiteral("capability"), capability.toJson()}});
    }
    store->set(QJsonDocument(stored).toJson(QJsonDocument::Compact), FieldCapabilityCache::storageKey);
    return std::make_shared<FieldCapabilityCache>(store);
}

class Bench {
public:
    Bench() {
        TessimarCore::StreamingASROption::setBaseURLOverrideProvider(
            [url = speech.baseUrl()] { return std::optional<QUrl>(url); });
        CommonAuth::ASRClient::shared().configure(LoopbackUploads::token);
        session = makeSession(capabilityCache(QStringLiteral("bench-capabilities-empty"), 0));
        sessionWithFullCache = makeSession(capabilityCache(QStringLiteral("bench-capabilities-full"), 500));
    }

    ~Bench() {
        for (std::unique_ptr<MenuBarAppState>* owned : {&session, &sessionWithFullCache}) {
            (*owned)->stateMachine().reset();
            owned->reset();
        }
        Testing::drainEvents();
        TessimarCore::StreamingASROption::setBaseURLOverrideProvider({});
    }

    // What did not come up: the noise, the fields window focused, the account signed in.
    std::optional<QString> problem() {
        if (!noise.isPlaying())
            return QStringLiteral("the noise does not play");
        if (!parts.window.waitUntilReady() || !parts.window.send("focus single"))
            return QStringLiteral("the fields window did not come up");
        if (!CommonAuth::AuthClient::shared().isPlatformAuthenticated())
            return QStringLiteral("the account is not signed in");
        return std::nullopt;
    }

    // Seconds from `start` until a new connection of the speech service received audio; nothing when
    // none did within 30 s.
    std::optional<double> untilFirstFrame(const std::function<void()>& start) {
        const int before = speech.connectionsWithAudio;
        const Clock::time_point started = Clock::now();
        start();
        const bool heard = waitUntil([&] { return speech.connectionsWithAudio > before; });
        const Clock::time_point arrived = Clock::now();
        if (!heard)
            return std::nullopt;
        return std::chrono::duration<double>(arrived - started).count();
    }

    // The key press of a held dictation, as the key monitor hands it on: the event to the session's state
    // machine, then the prefetch of the attempt's context.
    std::optional<double> sessionStart() {
        TessimarCore::AppStateMachine& machine = session->stateMachine();
        if (!waitUntil([&] { return sessionIsIdle(); }))
            return std::nullopt;
        const std::optional<double> seconds = untilFirstFrame([this, &machine] {
            machine.send(AppEvent::PrimaryKeyDown{});
            session->contexts().prefetchContext(machine.currentRecordingAttemptID());
        });
        // Cancelled: the session releases its capture and the machine returns to idle.
        machine.send(AppEvent::EscapeKeyDown{});
        if (!waitUntil([&] { return sessionIsIdle(); }))
            return std::nullopt;
        return seconds;
    }

    // The time from the key press of a held dictation to its capture start, when `target`'s machine
    // records; the start is cancelled then. Nothing when capture did not start within 30 s.
    std::optional<Clock::duration> untilCaptureStarts(MenuBarAppState& target) {
        TessimarCore::AppStateMachine& machine = target.stateMachine();
        if (!waitUntil([&] { return isIdle(target); }))
            return std::nullopt;
        std::optional<Clock::time_point> captureStarted;
        const QMetaObject::Connection published =
            QObject::connect(&machine, &TessimarCore::AppStateMachine::statePublished,
                             [&captureStarted](const AppState& state) {
                                 if (state.isRecording() && !captureStarted)
                                     captureStarted = Clock::now();
                             });
        const Clock::time_point pressed = Clock::now();
        machine.send(AppEvent::PrimaryKeyDown{});
        target.contexts().prefetchContext(machine.currentRecordingAttemptID());
        const bool started = waitUntil([&] { return captureStarted.has_value(); });
        QObject::disconnect(published);
        machine.send(AppEvent::EscapeKeyDown{});
        if (!started || !waitUntil([&] { return isIdle(target); }))
            return std::nullopt;
        return *captureStarted - pressed;
    }

    // The service's own start of an attempt, with its connection opened at the start as the session
    // opens it.
    std::optional<double> serviceStart() {
        const RecordingAttemptID attempt;
        auto end = std::make_shared<ServiceStartEnd>();
        std::optional<QCoro::Task<>> starting;
        const std::optional<double> seconds = untilFirstFrame([&] {
            bareService->preconnectStreaming(attempt);
            starting = startService(bareService, attempt, end);
        });
        const std::shared_ptr<TessimarCore::AudioCaptureStopReceipt> receipt =
            bareService->currentCaptureStopReceipt();
        bareService->cancelTranscription(attempt);
        if (!waitUntil([&] { return end->ended && (!receipt || receipt->isComplete()); }))
            return std::nullopt;
        if (!seconds && end->error)
            std::fprintf(stderr, "the service's start failed: %s\n",
                         qPrintable(CommonKit::describeError(end->error)));
        return seconds;
    }

    // Times `start` at every iteration, with the slowest start as "worst_ms"; the mean seconds per start.
    static double run(benchmark::State& state, const std::function<std::optional<double>()>& start) {
        double total = 0;
        double worst = 0;
        for (auto _ : state) {
            const std::optional<double> seconds = start();
            if (!seconds) {
                state.SkipWithError("no audio reached the speech service");
                return 0;
            }
            state.SetIterationTime(*seconds);
            total += *seconds;
            worst = std::max(worst, *seconds);
        }
        state.counters["worst_ms"] = worst * 1000;
        return total / double(state.iterations());
    }

    SteadyNoise noise;
    LoopbackSpeechService speech;
    LoopbackUploads uploads;
    Testing::FocusedFieldParts parts;
    // Its capability cache starts empty.
    std::unique_ptr<MenuBarAppState> session;
    // The same session with a capability cache of 500 records.
    std::unique_ptr<MenuBarAppState> sessionWithFullCache;
    std::shared_ptr<LLMTranscriptionService> bareService = helperService();

private:
    std::unique_ptr<MenuBarAppState> makeSession(std::shared_ptr<FieldCapabilityCache> capabilities) {
        MenuBarAppState::Collaborators collaborators = Testing::sessionCollaborators();
        collaborators.transcriptionService = helperService();
        collaborators.frontmostBundleIdentifier = [this] { return parts.frontBundle; };
        collaborators.contextCollection = parts.contextCollection();
        collaborators.fieldCapabilityCache = std::move(capabilities);
        return Testing::makeSession(std::move(collaborators));
    }

    static bool isIdle(const MenuBarAppState& target) {
        return target.stateMachine().state().is<AppState::Idle>() && !target.recordingAudio().operation();
    }

    bool sessionIsIdle() const { return isIdle(*session); }

    static bool waitUntil(const std::function<bool()>& condition) {
        return runEventsUntil(condition, std::chrono::seconds(30));
    }
};

Bench* bench = nullptr;
double serviceMean = 0;

void BM_ServiceStartTranscription(benchmark::State& state) {
    serviceMean = Bench::run(state, [] { return bench->serviceStart(); });
}
BENCHMARK(BM_ServiceStartTranscription)->UseManualTime()->Iterations(40)->Unit(benchmark::kMillisecond);

void sessionKeyPressStart(benchmark::State& state) {
    const double mean = Bench::run(state, [] { return bench->sessionStart(); });
    if (serviceMean > 0 && mean > 0) {
        state.counters["added_ms"] = (mean - serviceMean) * 1000;
        state.counters["x_service"] = mean / serviceMean;
    }
}

void BM_SessionKeyPressStart(benchmark::State& state) {
    sessionKeyPressStart(state);
}
BENCHMARK(BM_SessionKeyPressStart)->UseManualTime()->Iterations(40)->Unit(benchmark::kMillisecond);

void BM_SessionKeyPressToCaptureWithFullCapabilityCache(benchmark::State& state) {
    PairedTimes times;
    for (auto _ : state) {
        const std::optional<Clock::duration> full = bench->untilCaptureStarts(*bench->sessionWithFullCache);
        const std::optional<Clock::duration> empty = bench->untilCaptureStarts(*bench->session);
        if (!full || !empty) {
            state.SkipWithError("capture did not start");
            return;
        }
        state.SetIterationTime(std::chrono::duration<double>(*full).count());
        times.measured += *full;
        times.reference += *empty;
    }
    times.report<std::milli>(state, "full_cache_ms", "empty_cache_ms");
}
BENCHMARK(BM_SessionKeyPressToCaptureWithFullCapabilityCache)
    ->UseManualTime()
    ->Iterations(40)
    ->Unit(benchmark::kMillisecond);

// The focused field's application holds each accessibility answer for 3 s, twice the helper's time-out
// for one: capture and the session must not wait for it. The session's last row, so that no other of them
// meets a call it held; the helper's rows dictate into a window of their own.
void BM_SessionKeyPressStartStalledTarget(benchmark::State& state) {
    if (!bench->parts.window.send("stall-answers 3000")) {
        state.SkipWithError("the fields window took no stall");
        return;
    }
    sessionKeyPressStart(state);
    bench->parts.window.send("stall-answers 0");
}
BENCHMARK(BM_SessionKeyPressStartStalledTarget)
    ->UseManualTime()
    ->Iterations(12)
    ->Unit(benchmark::kMillisecond);

// The real helper on its desktop, made by the first row that needs it.
class HelperBench {
public:
    // How one dictation began: the key press to the first audio frame at the speech service, and how far
    // into the sweep played from the press the audio it received begins.
    struct Press {
        double firstFrame = 0;
        double audioBegins = 0;
    };

    bool start() {
        started = false;
        if (!desktop.start()) {
            failure = desktop.failure();
            return false;
        }
        // The first start shows which key dictates; put away, no later start shows it.
        if (!runEventsUntil([this] { return overlayShown(); }, limit)) {
            failure = QStringLiteral("the onboarding hint did not show");
            return false;
        }
        desktop.user().tap(XK_Escape);
        if (!runEventsUntil([this] { return !overlayShown(); }, limit)) {
            failure = QStringLiteral("the onboarding hint did not go");
            return false;
        }
        started = true;
        return true;
    }

    bool restart() {
        if (desktop.stopHelper() && desktop.restartHelper())
            return true;
        failure = desktop.failure();
        return false;
    }

    // A held dictation of 1.5 s; returns once its text is in the field.
    std::optional<Press> dictate() {
        if (!desktop.fields().set("single", QString()) || !desktop.fields().send("focus single"))
            return failed(QStringLiteral("the field could not be cleared"));
        desktop.scriptDictation(transcript, refined);
        PulseTestSources::SampleFeed feed(QStringLiteral("privatesink"), desktop.audio().address());
        if (!feed.isReady())
            return failed(QStringLiteral("the sweep's player did not start"));
        std::vector<qsizetype> framesBefore;
        for (int index = 0; index < desktop.speech().connectionCount(); ++index)
            framesBefore.push_back(desktop.speech().connection(index).binaryFrames().size());
        const auto newFrames = [&](int index) {
            const QList<TestSupport::StandInSpeechService::Frame> frames =
                desktop.speech().connection(index).binaryFrames();
            return frames.mid(std::size_t(index) < framesBefore.size() ? framesBefore[std::size_t(index)]
                                                                       : 0);
        };
        const auto anyNewFrame = [&] {
            for (int index = 0; index < desktop.speech().connectionCount(); ++index)
                if (!newFrames(index).isEmpty())
                    return true;
            return false;
        };

        QElapsedTimer clock;
        clock.start();
        desktop.user().press(XK_Control_R);
        feed.play(sweep);
        Press press;
        if (!runEventsUntil(anyNewFrame, limit))
            return failed(QStringLiteral("no audio reached the speech service"));
        press.firstFrame = double(clock.nsecsElapsed()) / 1e9;
        runEventsUntil([] { return false; }, std::chrono::milliseconds(1500 - clock.elapsed()));
        desktop.user().release(XK_Control_R);
        if (!runEventsUntil([this] { return desktop.fields().text("single") == refined; }, limit))
            return failed(QStringLiteral("the text did not arrive: ") + desktop.fields().text("single"));

        QByteArray stream;
        for (int index = 0; index < desktop.speech().connectionCount(); ++index)
            for (const auto& frame : newFrames(index))
                stream += frame.payload;
        try {
            const OggOpus::OGGOpusDecodedAudio audio = OggOpus::OGGOpusDecoder().decode(stream);
            const std::optional<double> begins =
                PulseTestSources::TimeMarker::offsetAtStart(audio.samples, audio.sampleRate);
            if (!begins)
                return failed(QStringLiteral("the sweep is not in the audio the speech service received"));
            press.audioBegins = *begins;
        } catch (const std::exception& error) {
            return failed(QStringLiteral("the audio could not be decoded: ") +
                          QString::fromUtf8(error.what()));
        }
        // Idle again: the overlay gone and the bus answered.
        if (!runEventsUntil([this] { return !overlayShown(); }, limit) || !desktop.settle())
            return failed(QStringLiteral("the helper did not become idle"));
        return press;
    }

    std::nullopt_t failed(const QString& reason) {
        failure = reason;
        return std::nullopt;
    }

    static void idle(std::chrono::milliseconds span) {
        runEventsUntil([] { return false; }, span);
    }

    // Times `press` at every iteration; the mean seconds to the first frame, with the mean and worst
    // "audio_begins_ms".
    double run(benchmark::State& state, const std::function<std::optional<Press>()>& press) {
        double total = 0;
        double begins = 0;
        double latest = -1;
        for (auto _ : state) {
            const std::optional<Press> pressed = press();
            if (!pressed) {
                state.SkipWithError(qPrintable(failure));
                return 0;
            }
            state.SetIterationTime(pressed->firstFrame);
            total += pressed->firstFrame;
            begins += pressed->audioBegins;
            latest = std::max(latest, pressed->audioBegins);
        }
        state.counters["audio_begins_ms"] = begins / double(state.iterations()) * 1000;
        state.counters["audio_begins_worst_ms"] = latest * 1000;
        return total / double(state.iterations());
    }

    bool overlayShown() { return desktop.windows().isShown(TestSupport::HelperEndToEnd::overlayTitle); }

    static constexpr std::chrono::milliseconds limit{60'000};
    static inline const QString transcript = QStringLiteral("the first words after the start");
    static inline const QString refined = QStringLiteral("The first words after the start.");
    const std::vector<qint16> sweep =
        PulseTestSources::TimeMarker::samples(PulseTestSources::SampleFeed::sampleRate, 4);
    TestSupport::HelperEndToEnd desktop;
    bool started = false;
    // Why the last step failed.
    QString failure;
};

std::unique_ptr<HelperBench> helperBench;
double warmHelperMean = 0;
constexpr std::chrono::seconds sinceStart{3};

// The helper, made and started once for the rows after this; false with the row skipped when it did not
// come up.
bool helperReady(benchmark::State& state) {
#ifdef ORVO_RELEASE_BUILD
    state.SkipWithError("the helper of this build ignores the service-origin override: use the bench preset");
    return false;
#endif
    if (!helperBench) {
        helperBench = std::make_unique<HelperBench>();
        if (!helperBench->start())
            std::fprintf(stderr, "bench_RecordingStart: %s\n", qPrintable(helperBench->failure));
    }
    if (!helperBench->started) {
        state.SkipWithError("the helper did not come up");
        return false;
    }
    return true;
}

// A dictation of a helper that dictated before, after the same pause as the row after it.
void BM_HelperKeyPressWarm(benchmark::State& state) {
    if (!helperReady(state))
        return;
    if (!helperBench->dictate()) {
        state.SkipWithError(qPrintable(helperBench->failure));
        return;
    }
    warmHelperMean = helperBench->run(state, [] {
        HelperBench::idle(sinceStart);
        return helperBench->dictate();
    });
}
BENCHMARK(BM_HelperKeyPressWarm)->UseManualTime()->Iterations(8)->Unit(benchmark::kMillisecond);

// The first dictation of a helper started afresh, 3 s after it said its store was ready.
void BM_HelperKeyPress3sAfterStart(benchmark::State& state) {
    if (!helperReady(state))
        return;
    const double mean = helperBench->run(state, []() -> std::optional<HelperBench::Press> {
        if (!helperBench->restart())
            return std::nullopt;
        HelperBench::idle(sinceStart);
        return helperBench->dictate();
    });
    if (warmHelperMean > 0 && mean > 0) {
        state.counters["added_ms"] = (mean - warmHelperMean) * 1000;
        state.counters["x_warm"] = mean / warmHelperMean;
    }
}
BENCHMARK(BM_HelperKeyPress3sAfterStart)->UseManualTime()->Iterations(8)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    const auto application = startDesktopBenchmark(argc, argv);
    // Signed in, with the context collection at "off": the start reads only the focused field.
    CommonAuth::TokenStorage(CommonSettings::KeychainManager::shared())
        .savePlatformToken(platformToken(QStringLiteral("bench-access"), QStringLiteral("bench-refresh")));
    OrvoKeyboard::AppConfig::sharedDefaults()->set(qint64(OrvoKeyboard::AppConfig::ContextLevel::off),
                                                   OrvoKeyboard::AppConfig::contextLevelKey);
    Bench shared;
    if (const std::optional<QString> problem = shared.problem()) {
        std::fprintf(stderr, "bench_RecordingStart: %s\n", qPrintable(*problem));
        return 1;
    }
    bench = &shared;
    // The first start of each connects the sound server, the keyring and accessibility: not what a
    // dictation pays.
    shared.serviceStart();
    shared.sessionStart();
    shared.untilCaptureStarts(*shared.sessionWithFullCache);
    const int status = runBenchmarks(argc, argv);
    bench = nullptr;
    // The helper is stopped whatever the rows made of it.
    const bool helperStopped = !helperBench || helperBench->desktop.stopHelper();
    helperBench.reset();
    return helperStopped ? status : 1;
}
