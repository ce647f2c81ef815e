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

#include "AuthFixtures.h"
#include "BenchmarkRun.h"
#include "DesktopBenchmark.h"
#include "FocusedFieldParts.h"
#include "LoopbackSpeechService.h"
#include "LoopbackUploads.h"
#include "SessionFixture.h"
#include "SteadyNoise.h"

#include <CommonAuth/ASRClient.h>
#include <CommonAuth/AuthClient.h>
#include <CommonKit/LogKit.h>
#include <CommonLLM/LLMClient.h>
#include <Shared/Config/AppConfig.h>
#include <TessimarCore/Models/StreamingASROption.h>
#include <TessimarCore/Services/Audio/AudioCaptureStopReceipt.h>
#include <TessimarCore/Services/Audio/AudioRecorder.h>
#include <TessimarCore/Services/Transcription/LLMTranscriptionService.h>
#include <TessimarCore/StateMachine/AppEvent.h>
#include <TessimarCore/StateMachine/AppState.h>
#include <TessimarCore/StateMachine/AppStateMachine.h>

#include <QCoreApplication>
#include <QGuiApplication>

#include <Dictation/DictationContexts.h>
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

class Bench {
public:
    Bench() {
        TessimarCore::StreamingASROption::setBaseURLOverrideProvider(
            [url = speech.baseUrl()] { return std::optional<QUrl>(url); });
        CommonAuth::ASRClient::shared().configure(LoopbackUploads::token);

        MenuBarAppState::Collaborators collaborators = Testing::sessionCollaborators();
        collaborators.transcriptionService = helperService();
        collaborators.frontmostBundleIdentifier = [this] { return parts.frontBundle; };
        collaborators.contextCollection = parts.contextCollection();
        session = Testing::makeSession(std::move(collaborators));
    }

    ~Bench() {
        session->stateMachine().reset();
        session.reset();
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
    std::unique_ptr<MenuBarAppState> session;
    std::shared_ptr<LLMTranscriptionService> bareService = helperService();

private:
    bool sessionIsIdle() const {
        return session->stateMachine().state().is<AppState::Idle>() && !session->recordingAudio().operation();
    }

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

// The focused field's application holds each accessibility answer for 3 s, twice the helper's time-out
// for one: capture and the session must not wait for it. Last, so that no other row meets a call it held.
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
    const int status = runBenchmarks(argc, argv);
    bench = nullptr;
    return status;
}
