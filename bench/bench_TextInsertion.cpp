// A finished dictation of 500 characters put into a real Qt text field of another process (the fields
// window), three ways side by side: through AT-SPI (inserted at the caret and read back), by a paste
// through the clipboard, and by XTest typing at the inserter's own pace. Each is timed from the call until
// the field reports the whole text. Runs beside its own X display, accessibility bus and home folder.

#include "TestServices.h"

#include <CommonKit/LogKit.h>
#include <TestSupport/FieldsWindowProcess.h>

#include <QCoroTask>
#include <QGuiApplication>

#include <Services/AtspiAccessibilityService.h>
#include <Services/AtspiPrepare.h>
#include <Services/TextInserter.h>
#include <Services/X11Pasteboard.h>
#include <Services/XTestSyntheticKeyboard.h>
#include <benchmark/benchmark.h>
#include <functional>

using namespace OrvoKeyboardHelper;

namespace {

using Clock = std::chrono::steady_clock;

// 500 characters of a dictation, accents included, on one line for the single-line field.
QString dictation() {
    const QString sentence = QStringLiteral("Le café du matin est prêt, and the report goes out today. ");
    QString text;
    while (text.size() < 500)
        text += sentence;
    return text.left(500);
}

class Bench {
public:
    Bench() {
        window.waitUntilReady();
        inserter = std::make_unique<TextInserter>(
            TextInserter::Parts{service, prepare, pasteboard, keyboard, [pid = window.processID()] {
                                    return std::optional<FrontmostApplication>(FrontmostApplication{
                                        pid, QStringLiteral("org.example.Editor"), QStringLiteral("Editor")});
                                }});
    }

    bool clearField() { return window.send("focus single") && window.set("single", QString()); }

    // Seconds from the call until the field holds the text; nothing when the insertion failed.
    std::optional<double> insert(const std::function<QCoro::Task<bool>()>& how) {
        const Clock::time_point start = Clock::now();
        if (!QCoro::waitFor(how()))
            return std::nullopt;
        while (window.text("single") != text) {
            if (Clock::now() - start > std::chrono::seconds(30))
                return std::nullopt;
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
        }
        return std::chrono::duration<double>(Clock::now() - start).count();
    }

    const QString text = dictation();
    TestSupport::FieldsWindowProcess window;
    AtspiAccessibilityService service;
    AtspiPrepare prepare{service, QStringLiteral("org.orvokeyboard.bench")};
    X11Pasteboard pasteboard;
    XTestSyntheticKeyboard keyboard;
    std::unique_ptr<TextInserter> inserter;
};

Bench* bench = nullptr;
// Mean seconds per insertion of each way, for the typing line to show how far behind it is.
double atspiMean = 0;
double pasteMean = 0;

double run(benchmark::State& state, const std::function<QCoro::Task<bool>()>& how) {
    double total = 0;
    for (auto _ : state) {
        state.PauseTiming();
        if (!bench->clearField()) {
            state.SkipWithError("the field could not be cleared");
            return 0;
        }
        state.ResumeTiming();
        const std::optional<double> seconds = bench->insert(how);
        if (!seconds) {
            state.SkipWithError("the text did not arrive");
            return 0;
        }
        state.SetIterationTime(*seconds);
        total += *seconds;
    }
    state.SetItemsProcessed(state.iterations() * bench->text.size());
    return total / double(state.iterations());
}

void BM_InsertViaAtspi(benchmark::State& state) {
    atspiMean = run(state, []() -> QCoro::Task<bool> {
        co_return bool(co_await bench->inserter->insertTextViaAXReturningElement(bench->text));
    });
}
BENCHMARK(BM_InsertViaAtspi)->UseManualTime()->Iterations(30)->Unit(benchmark::kMillisecond);

void BM_InsertViaPaste(benchmark::State& state) {
    pasteMean = run(state, [] { return bench->inserter->insertText(bench->text, std::nullopt); });
}
BENCHMARK(BM_InsertViaPaste)->UseManualTime()->Iterations(30)->Unit(benchmark::kMillisecond);

void BM_InsertViaXTestTyping(benchmark::State& state) {
    const double mean = run(state, [] { return bench->inserter->insertTextViaTyping(bench->text); });
    if (atspiMean > 0)
        state.counters["x_atspi"] = mean / atspiMean;
    if (pasteMean > 0)
        state.counters["x_paste"] = mean / pasteMean;
    bench->keyboard.restoreKeyboardMap();
}
BENCHMARK(BM_InsertViaXTestTyping)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    // Keys, focus and the clipboard are display-wide: the benchmark gets a display, a bus with the
    // accessibility bus and a home folder of its own.
    runInsideTestServices(argc, argv);
    qputenv("QT_QPA_PLATFORM", "xcb");
    QGuiApplication application(argc, argv);
    // The helper logs at warning and above.
    CommonKit::LogKit::shared().setPrivacyMode(CommonKit::LogPrivacyMode::production);
    Bench shared;
    bench = &shared;
    // The first insertion prepares the window's accessibility; it is not what a dictation pays.
    shared.clearField();
    shared.insert([]() -> QCoro::Task<bool> {
        co_return bool(co_await bench->inserter->insertTextViaAXReturningElement(bench->text));
    });
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
