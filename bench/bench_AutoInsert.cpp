// The session's automatic insertion of a finished dictation of 500 characters into a real Qt text field of
// another process (the fields window), beside the bare AT-SPI insertion of the same text that it ends in:
// the difference is the session's own work (focus check, trust check, route, overlay, capability probe).
// Each is timed from the call until the field reports the whole text. Runs beside its own X display,
// accessibility bus and home folder.

#include "FieldInsertionBench.h"
#include "FocusedFieldSession.h"

#include <Dictation/DictationContexts.h>
#include <Dictation/DictationInsertion.h>
#include <Platform/X11/PasteboardSnapshotReader.h>

using namespace OrvoKeyboardHelper;

namespace {

// The fields window's parts with a session whose dictation started in it.
class Bench : public FieldInsertionBench {
public:
    Bench() {
        session = Testing::focusedFieldSession(parts, parts.insertionParts(reader));
        OrvoKeyboard::DictationContext start;
        start.bundleId = parts.frontBundle;
        start.appName = QStringLiteral("Editor");
        session->dictation().start.context = start;
        session->contexts().setCurrentContext(start);
    }

    QCoro::Task<bool> sessionInsertion() {
        co_await session->insertion().performAutoInsert(text);
        co_return true;
    }

    PasteboardSnapshotReader reader;
    std::unique_ptr<MenuBarAppState> session;
};

Bench* bench = nullptr;
double bareMean = 0;

void BM_BareAtspiInsertion(benchmark::State& state) {
    bareMean = bench->run(state, [] { return bench->atspiInsertion(); });
}
BENCHMARK(BM_BareAtspiInsertion)->UseManualTime()->Iterations(30)->Unit(benchmark::kMillisecond);

void BM_PerformAutoInsert(benchmark::State& state) {
    const double mean = bench->run(state, [] { return bench->sessionInsertion(); });
    if (bareMean > 0)
        state.counters["x_bare"] = mean / bareMean;
}
BENCHMARK(BM_PerformAutoInsert)->UseManualTime()->Iterations(30)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    return runFieldInsertionBenchmarks(argc, argv, bench);
}
