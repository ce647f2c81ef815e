// The session's automatic insertion of a finished dictation of 500 characters into a real Qt text field of
// another process (the fields window), beside the bare AT-SPI insertion of the same text that it ends in:
// the difference is the session's own work (focus check, trust check, route, overlay, capability probe).
// Each is timed from the call until the field reports the whole text. Runs beside its own X display,
// accessibility bus and home folder.

#include "SessionFixture.h"
#include "TestServices.h"

#include <CommonKit/LogKit.h>
#include <CommonKit/Sleep.h>
#include <TestSupport/FieldsWindowProcess.h>

#include <QCoroTask>
#include <QGuiApplication>

#include <Services/AtspiAccessibilityService.h>
#include <Services/AtspiPrepare.h>
#include <Services/ContextCollector.h>
#include <Services/PasteboardSnapshotReader.h>
#include <Services/TextInserter.h>
#include <Services/X11Pasteboard.h>
#include <Services/XTestSyntheticKeyboard.h>
#include <benchmark/benchmark.h>
#include <functional>

using namespace OrvoKeyboardHelper;

namespace {

using Clock = std::chrono::steady_clock;
const QString editorBundle = QStringLiteral("org.example.Editor");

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
        const FrontmostApplication::Provider front = [pid = window.processID()] {
            return std::optional<FrontmostApplication>(
                FrontmostApplication{pid, editorBundle, QStringLiteral("Editor")});
        };
        inserter = std::make_unique<TextInserter>(
            TextInserter::Parts{service, prepare, pasteboard, keyboard, front});
        collector = std::make_unique<ContextCollector>(ContextCollector::Parts{
            service, prepare, pasteboard, keyboard, front, []() -> QCoro::Task<qint64> {
                co_await CommonKit::sleepFor(std::chrono::milliseconds(10));
                co_return 0;
            }});
        MenuBarAppState::Collaborators collaborators = Testing::sessionCollaborators();
        collaborators.frontmostBundleIdentifier = [] { return editorBundle; };
        session = Testing::makeSession(std::move(collaborators));
        MenuBarAppState::InsertionParts parts;
        parts.service = &service;
        parts.inserter = inserter.get();
        parts.pasteboard = &pasteboard;
        parts.snapshotReader = &reader;
        parts.collector = collector.get();
        parts.editDetectionEnabled = [] { return false; };
        session->setInsertionParts(parts);
        OrvoKeyboard::DictationContext start;
        start.bundleId = editorBundle;
        start.appName = QStringLiteral("Editor");
        session->setStartContext(start);
        session->setCurrentContext(start);
    }

    bool clearField() { return window.send("focus single") && window.set("single", QString()); }

    // Seconds from the call until the field holds the text; nothing when it did not arrive.
    std::optional<double> insert(const std::function<QCoro::Task<>()>& how) {
        const Clock::time_point start = Clock::now();
        QCoro::waitFor(how());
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
    PasteboardSnapshotReader reader;
    std::unique_ptr<TextInserter> inserter;
    std::unique_ptr<ContextCollector> collector;
    std::unique_ptr<MenuBarAppState> session;
};

Bench* bench = nullptr;
double bareMean = 0;

double run(benchmark::State& state, const std::function<QCoro::Task<>()>& how) {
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

QCoro::Task<> bareInsertion() {
    co_await bench->inserter->insertTextViaAXReturningElement(bench->text);
}

QCoro::Task<> sessionInsertion() {
    bench->session->setTranscribedText(bench->text);
    co_await bench->session->performAutoInsert();
}

void BM_BareAtspiInsertion(benchmark::State& state) {
    bareMean = run(state, bareInsertion);
}
BENCHMARK(BM_BareAtspiInsertion)->UseManualTime()->Iterations(30)->Unit(benchmark::kMillisecond);

void BM_PerformAutoInsert(benchmark::State& state) {
    const double mean = run(state, sessionInsertion);
    if (bareMean > 0)
        state.counters["x_bare"] = mean / bareMean;
}
BENCHMARK(BM_PerformAutoInsert)->UseManualTime()->Iterations(30)->Unit(benchmark::kMillisecond);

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
    shared.insert(bareInsertion);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
