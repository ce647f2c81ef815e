// A finished dictation of 500 characters put into a real Qt text field of another process (the fields
// window), three ways side by side: through AT-SPI (inserted at the caret and read back), by a paste
// through the clipboard, and by XTest typing at the inserter's own pace. Each is timed from the call until
// the field reports the whole text. Runs beside its own X display, accessibility bus and home folder.

#include "FieldInsertionBench.h"

namespace {

FieldInsertionBench* bench = nullptr;
// Mean seconds per insertion of each way, for the typing line to show how far behind it is.
double atspiMean = 0;
double pasteMean = 0;

void BM_InsertViaAtspi(benchmark::State& state) {
    atspiMean = bench->run(state, [] { return bench->atspiInsertion(); });
}
BENCHMARK(BM_InsertViaAtspi)->UseManualTime()->Iterations(30)->Unit(benchmark::kMillisecond);

void BM_InsertViaPaste(benchmark::State& state) {
    pasteMean =
        bench->run(state, [] { return bench->parts.inserter->insertText(bench->text, std::nullopt); });
}
BENCHMARK(BM_InsertViaPaste)->UseManualTime()->Iterations(30)->Unit(benchmark::kMillisecond);

void BM_InsertViaXTestTyping(benchmark::State& state) {
    const double mean =
        bench->run(state, [] { return bench->parts.inserter->insertTextViaTyping(bench->text); });
    if (atspiMean > 0)
        state.counters["x_atspi"] = mean / atspiMean;
    if (pasteMean > 0)
        state.counters["x_paste"] = mean / pasteMean;
    bench->parts.keyboard.restoreKeyboardMap();
}
BENCHMARK(BM_InsertViaXTestTyping)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    return runFieldInsertionBenchmarks(argc, argv, bench);
}
