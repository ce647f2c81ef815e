#include <CommonKit/LogKit.h>
#include <TessimarCore/StateMachine/AppStateMachine.h>

#include <QCoreApplication>

#include <benchmark/benchmark.h>
#include <chrono>

using namespace TessimarCore;

namespace {

// Takes every call as the helper's session would, doing no work of its own.
class NullSideEffects : public QObject, public RecordingAttemptScopedSideEffects {
public:
    using RecordingAttemptScopedSideEffects::cancelRecording;
    using RecordingAttemptScopedSideEffects::resetSession;
    using RecordingAttemptScopedSideEffects::startRecording;

    QCoro::Task<> startRecording(quint64) override { co_return; }
    QCoro::Task<> startRecording(RecordingAttemptID) override { co_return; }
    QCoro::Task<> stopRecording() override { co_return; }
    void cancelRecording() override {}
    void cancelRecording(const RecordingAttemptID&) override {}
    QCoro::Task<> startRefining(QString) override { co_return; }
    void cancelRefining() override {}
    QCoro::Task<> insertText(QString) override { co_return; }
    void copyToClipboard(const QString&) override {}
    void playSoundFeedback(const AppEvent&) override {}
    void showAlert(const QString&) override {}
    void showStartingOverlay() override {}
    void showRecordingOverlay() override {}
    void showInfoOverlay() override {}
    void hideOverlay() override {}
    void showFinishingHint() override {}
    QCoro::Task<> retryFromCachedAudio() override { co_return; }
    void resetSession() override {}
    void resetSession(const RecordingAttemptID&) override {}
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

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
