#include <CommonKit/LogKit.h>
#include <TessimarCore/InputAbstraction/KeyboardEventSequenceBuilder.h>
#include <TessimarCore/InputAbstraction/KeyboardInputProcessor.h>

#include <benchmark/benchmark.h>
#include <chrono>

using namespace TessimarCore;

namespace {

// The helper logs at warning and above, so the processor's debug lines are filtered as in production.
void productionLogging() {
    CommonKit::LogKit::shared().setPrivacyMode(CommonKit::LogPrivacyMode::production);
}

// The helper's processor: default shortcuts, 50 ms debounce, something to cancel.
class HelperProcessor : public KeyboardInputProcessor {
public:
    HelperProcessor()
        : KeyboardInputProcessor(ShortcutConfiguration::defaultConfiguration(),
                                 std::chrono::milliseconds(50)) {
        productionLogging();
        updateCancelAvailability(true, true, false);
    }
};

// Ordinary typing, the overwhelmingly common case: a letter pressed and released, no shortcut involved.
void BM_DispatchTyping(benchmark::State& state) {
    HelperProcessor processor;
    const auto events = KeyboardEventSequenceBuilder().keyDown(0).keyUp(0).build();
    for (auto _ : state) {
        for (const auto& event : events)
            benchmark::DoNotOptimize(processor.processEventForDispatch(event, true));
    }
    state.SetItemsProcessed(state.iterations() * events.size());
}
BENCHMARK(BM_DispatchTyping);

// Typing with Shift: a modifier change around each letter.
void BM_DispatchShiftedTyping(benchmark::State& state) {
    HelperProcessor processor;
    const auto shift = KeyModifiers::shift();
    const auto events = KeyboardEventSequenceBuilder()
                            .flagsChanged(shift)
                            .keyDown(0, shift)
                            .keyUp(0, shift)
                            .flagsChanged({})
                            .build();
    for (auto _ : state) {
        for (const auto& event : events)
            benchmark::DoNotOptimize(processor.processEventForDispatch(event, true));
    }
    state.SetItemsProcessed(state.iterations() * events.size());
}
BENCHMARK(BM_DispatchShiftedTyping);

// The trigger itself: Fn held, Fn + Space toggled, Escape pressed; every event decided and its effects run.
void BM_DispatchAndEffectsOfTriggers(benchmark::State& state) {
    HelperProcessor processor;
    int emitted = 0;
    processor.setOnOutputEvent([&emitted](const KeyboardOutputEvent&) { ++emitted; });
    QList<KeyboardInputEvent> events = KeyboardEventSequenceBuilder::fnSpace();
    events += KeyboardEventSequenceBuilder::escapePress();
    auto now = KeyboardInputProcessor::Clock::now();
    processor.setClock([&now] { return now; });
    for (auto _ : state) {
        now += std::chrono::seconds(1); // beyond the debounce, so every press counts
        for (const auto& event : events)
            processor.processAsyncEffects(event, processor.processEventForDispatch(event, true));
    }
    benchmark::DoNotOptimize(emitted);
    state.SetItemsProcessed(state.iterations() * events.size());
}
BENCHMARK(BM_DispatchAndEffectsOfTriggers);

} // namespace

BENCHMARK_MAIN();
