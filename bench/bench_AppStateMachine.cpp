#include "InertSideEffects.h"

#include <CommonKit/LogKit.h>
#include <TessimarCore/StateMachine/AppStateMachine.h>

#include <QCoreApplication>

#include <benchmark/benchmark.h>
#include <chrono>

using namespace TessimarCore;

namespace {

// Takes every call as the helper's session would, doing no work of its own.
class NullSideEffects : public InertSideEffects {
public:
    void recordingAttemptDidBegin(const RecordingAttemptID& attemptID) override {
        benchmark::DoNotOptimize(attemptID);
    }
};

// The pure transition of the pair that starts a dictation: idle and the primary key going down.
void BM_ReducePrimaryKeyDown(benchmark::State& state) {
    const AppState idle;
    const AppEvent keyDown = AppEvent::PrimaryKeyDown{};
    for (auto _ : state) {
        AppState next = AppStateMachine::reduce(idle, keyDown);
        benchmark::DoNotOptimize(next);
    }
}
BENCHMARK(BM_ReducePrimaryKeyDown);

// The same pair through send(): correction rules, a new attempt and generation, the state published, the
// transition logged (below the production threshold) and its side-effect task queued. The queued tasks
// run between measurements; only send() itself is timed.
void BM_SendPrimaryKeyDown(benchmark::State& state) {
    CommonKit::LogKit::shared().setPrivacyMode(CommonKit::LogPrivacyMode::production);
    AppStateMachine machine;
    NullSideEffects sideEffects;
    machine.setSideEffects(&sideEffects);
    const AppEvent keyDown = AppEvent::PrimaryKeyDown{};
    int sent = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        machine.send(keyDown);
        const auto end = std::chrono::steady_clock::now();
        state.SetIterationTime(std::chrono::duration<double>(end - start).count());
        machine.reset();
        if (++sent % 256 == 0)
            QCoreApplication::processEvents();
    }
    QCoreApplication::processEvents();
}
BENCHMARK(BM_SendPrimaryKeyDown)->UseManualTime();

} // namespace
