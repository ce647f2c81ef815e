// The microphone test's start to its first level: AudioLevelMonitor::startMonitoring on the default
// microphone until the meter shows a level, beside the recorder's own startStreaming until its first level
// callback on the same source, measured first in the same run ("x_recorder" is the monitor's mean over the
// recorder's; the goal is 1.2x). Noise plays steadily into the default sink, which the default microphone
// hears, so that every capture's first buffer comes at the fragment pace. Each start is stopped and its
// device release awaited outside the timing. Runs inside its own test services.

#include "BenchmarkRun.h"
#include "SteadyNoise.h"
#include "TestServices.h"

#include <TessimarCore/Services/Audio/AudioCaptureStopReceipt.h>
#include <TessimarCore/Services/Audio/AudioRecorder.h>

#include <QCoreApplication>
#include <QElapsedTimer>

#include <MainApp/Views/Onboarding/Steps/AudioLevelMonitor.h>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <memory>

namespace {

template <typename Predicate>
void runUntil(Predicate done) {
    while (!done())
        QCoreApplication::processEvents(QEventLoop::AllEvents);
}

QCoro::Task<> startStreaming(TessimarCore::AudioRecorder* recorder, bool* started, bool* failed) {
    try {
        co_await recorder->startStreaming(false);
    } catch (...) {
        *failed = true;
    }
    *started = true;
}

void waitForRelease(const std::shared_ptr<TessimarCore::AudioCaptureStopReceipt>& receipt) {
    runUntil([&] { return !receipt || receipt->isComplete(); });
}

double recorderSeconds = 0;

void BM_RecorderStartStreamingToFirstLevel(benchmark::State& state) {
    TessimarCore::AudioRecorder recorder(TessimarCore::AudioRecorder::Format::wav);
    recorder.preferredInputDeviceUID = QStringLiteral("system_default");
    bool levelCame = false;
    recorder.onAudioLevelUpdate = [&levelCame](float) { levelCame = true; };
    // One untimed start first: the process's first capture also connects to the server.
    {
        bool started = false;
        bool failed = false;
        QCoro::Task<> starting = startStreaming(&recorder, &started, &failed);
        runUntil([&] { return (levelCame && started) || failed; });
        recorder.cancelStreaming();
        waitForRelease(recorder.captureStopReceipt());
    }
    QElapsedTimer timer;
    qint64 nanoseconds = 0;
    for (auto _ : state) {
        levelCame = false;
        bool started = false;
        bool failed = false;
        timer.start();
        QCoro::Task<> starting = startStreaming(&recorder, &started, &failed);
        runUntil([&] { return levelCame || failed; });
        nanoseconds += timer.nsecsElapsed();
        state.PauseTiming();
        if (failed) {
            state.SkipWithError("the recorder did not start");
            break;
        }
        runUntil([&] { return started; });
        recorder.cancelStreaming();
        waitForRelease(recorder.captureStopReceipt());
        state.ResumeTiming();
    }
    recorderSeconds = double(nanoseconds) / 1e9 / double(state.iterations());
}
BENCHMARK(BM_RecorderStartStreamingToFirstLevel)->Unit(benchmark::kMillisecond)->Iterations(40);

void BM_MonitorStartToFirstLevel(benchmark::State& state) {
    OrvoKeyboard::AudioLevelMonitor::Collaborators collaborators;
    collaborators.mode = OrvoKeyboard::AppRuntime::Mode::unitTest;
    OrvoKeyboard::AudioLevelMonitor monitor(std::move(collaborators));
    bool levelCame = false;
    QObject::connect(&monitor, &OrvoKeyboard::AudioLevelMonitor::levelChanged, [&] {
        if (monitor.normalizedLevel() > 0)
            levelCame = true;
    });
    const auto startAndStop = [&] {
        monitor.startMonitoring(QStringLiteral("system_default"));
        runUntil([&] { return levelCame || monitor.hasError(); });
        const CommonKit::TaskHandle attempt = *monitor.startTask();
        runUntil([&] { return attempt.isFinished(); });
        monitor.stopMonitoring();
        waitForRelease(monitor.recorder().captureStopReceipt());
    };
    startAndStop();
    QElapsedTimer timer;
    qint64 nanoseconds = 0;
    for (auto _ : state) {
        levelCame = false;
        timer.start();
        monitor.startMonitoring(QStringLiteral("system_default"));
        runUntil([&] { return levelCame || monitor.hasError(); });
        nanoseconds += timer.nsecsElapsed();
        state.PauseTiming();
        if (monitor.hasError()) {
            state.SkipWithError("the monitor did not start");
            break;
        }
        const CommonKit::TaskHandle attempt = *monitor.startTask();
        runUntil([&] { return attempt.isFinished(); });
        monitor.stopMonitoring();
        waitForRelease(monitor.recorder().captureStopReceipt());
        state.ResumeTiming();
    }
    if (recorderSeconds > 0)
        state.counters["x_recorder"] =
            double(nanoseconds) / 1e9 / double(state.iterations()) / recorderSeconds;
}
BENCHMARK(BM_MonitorStartToFirstLevel)->Unit(benchmark::kMillisecond)->Iterations(40);

} // namespace

int main(int argc, char** argv) {
    runInsideTestServices(argc, argv);
    QCoreApplication app(argc, argv);
    SteadyNoise noise;
    if (!noise.isPlaying()) {
        std::fputs("the noise does not play\n", stderr);
        return 1;
    }
    return runBenchmarks(argc, argv);
}
