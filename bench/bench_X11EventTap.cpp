// The X11 event tap's latency and cost. Latency: an XTest press of Right Control until the trigger's
// intent reaches its callback on the main thread, through the real tap, processor and coordinator,
// beside the same press until a bare XInput2 client reads its raw event. Cost: what the tap's thread does
// per key event (translation, snapshot, the processor's decision, the hand-over to the main thread)
// beside the processor's decision alone. Runs beside its own X display, session bus and home folder.

#include "BenchmarkRun.h"
#include "TestServices.h"

#include <CommonKit/LogKit.h>
#include <TessimarCore/InputAbstraction/KeyboardInputProcessor.h>
#include <TessimarCore/InputAbstraction/MockKeyboardInputSource.h>

#include <QCoreApplication>
#include <QElapsedTimer>

#include <Platform/X11/X11EventTapInputSource.h>
#include <Platform/X11/X11KeyEventTranslator.h>
#include <Services/KeyboardInputCoordinator.h>
#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <algorithm>
#include <array>
#include <atomic>
#include <benchmark/benchmark.h>
#include <vector>

using namespace OrvoKeyboardHelper;
using namespace TessimarCore;

namespace {

using Clock = std::chrono::steady_clock;

double percentile(std::vector<double> samples, double fraction) {
    if (samples.empty())
        return 0;
    std::sort(samples.begin(), samples.end());
    return samples[std::min(samples.size() - 1, std::size_t(fraction * double(samples.size())))];
}

void report(benchmark::State& state, const std::vector<double>& microseconds) {
    state.counters["p50_us"] = percentile(microseconds, 0.50);
    state.counters["p95_us"] = percentile(microseconds, 0.95);
}

// The reference's p95, for the tap's line to show what it adds.
double referenceP95 = 0;

std::shared_ptr<KeyboardInputProcessor> benchProcessor() {
    auto processor = std::make_shared<KeyboardInputProcessor>(
        ShortcutConfiguration::defaultConfiguration(), KeyboardInputCoordinator::processorDebounceInterval);
    // Far apart for the debounce, whatever the pace of the loop.
    processor->setClock([readings = std::make_shared<qint64>(0)] {
        return KeyboardInputProcessor::Clock::time_point(std::chrono::seconds(++*readings));
    });
    return processor;
}

// The user's Right Control, through XTest on a connection of its own.
class Finger {
public:
    Finger()
        : m_display(XOpenDisplay(nullptr))
        , m_key(XKeysymToKeycode(m_display, XK_Control_R)) {}
    ~Finger() { XCloseDisplay(m_display); }
    void press(bool down) {
        XTestFakeKeyEvent(m_display, m_key, down ? True : False, CurrentTime);
        XFlush(m_display);
    }

private:
    Display* m_display;
    KeyCode m_key;
};

void BM_XTestPressToRawEvent_BareXI2(benchmark::State& state) {
    Display* display = XOpenDisplay(nullptr);
    int opcode = 0, event = 0, error = 0, major = 2, minor = 2;
    XQueryExtension(display, "XInputExtension", &opcode, &event, &error);
    XIQueryVersion(display, &major, &minor);
    std::array<unsigned char, XIMaskLen(XI_LASTEVENT)> bits{};
    XISetMask(bits.data(), XI_RawKeyPress);
    XIEventMask mask{XIAllMasterDevices, int(bits.size()), bits.data()};
    XISelectEvents(display, DefaultRootWindow(display), &mask, 1);
    XSync(display, False);
    Finger finger;
    std::vector<double> samples;
    for (auto _ : state) {
        const Clock::time_point sent = Clock::now();
        finger.press(true);
        bool seen = false;
        while (!seen) {
            XEvent next;
            XNextEvent(display, &next);
            seen = next.type == GenericEvent && next.xcookie.extension == opcode &&
                   next.xcookie.evtype == XI_RawKeyPress;
        }
        const double elapsed = std::chrono::duration<double>(Clock::now() - sent).count();
        state.SetIterationTime(elapsed);
        samples.push_back(elapsed * 1e6);
        finger.press(false);
    }
    report(state, samples);
    referenceP95 = percentile(samples, 0.95);
    XCloseDisplay(display);
}
BENCHMARK(BM_XTestPressToRawEvent_BareXI2)->UseManualTime()->Iterations(400)->Unit(benchmark::kMicrosecond);

void BM_XTestPressToIntentCallback(benchmark::State& state) {
    auto source = std::make_shared<X11EventTapInputSource>();
    KeyboardInputCoordinator coordinator(source, benchProcessor());
    std::optional<Clock::time_point> down;
    bool up = false;
    coordinator.setOnModifierDown([&down](const KeyboardShortcut&) { down = Clock::now(); });
    coordinator.setOnModifierUp([&up](const KeyboardShortcut&) { up = true; });
    coordinator.start();
    // A display refusing a connection for a moment puts the tap to polling; it starts at the next tick.
    QElapsedTimer waited;
    waited.start();
    while (!source->isActive() && waited.elapsed() < 15000)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 100);
    if (!source->isActive() || !source->waitUntilApplied(std::chrono::seconds(10))) {
        state.SkipWithError("the event tap did not start");
        return;
    }
    Finger finger;
    std::vector<double> samples;
    for (auto _ : state) {
        down.reset();
        const Clock::time_point sent = Clock::now();
        finger.press(true);
        while (!down)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        const double elapsed = std::chrono::duration<double>(*down - sent).count();
        state.SetIterationTime(elapsed);
        samples.push_back(elapsed * 1e6);
        up = false;
        finger.press(false);
        while (!up)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    report(state, samples);
    state.counters["added_p95_us"] = percentile(samples, 0.95) - referenceP95;
    coordinator.stop();
}
BENCHMARK(BM_XTestPressToIntentCallback)->UseManualTime()->Iterations(400)->Unit(benchmark::kMicrosecond);

// Typing: a letter pressed and released, decided by the processor alone.
void BM_ProcessorDecisionAlone(benchmark::State& state) {
    KeyboardInputProcessor processor(ShortcutConfiguration::defaultConfiguration(),
                                     KeyboardInputCoordinator::processorDebounceInterval);
    processor.updateCancelAvailability(true, true, false);
    KeyboardInputEvent press{KeyboardInputEvent::Clock::now(), KeyboardEventType::keyDown, 0, {}};
    KeyboardInputEvent release{KeyboardInputEvent::Clock::now(), KeyboardEventType::keyUp, 0, {}};
    for (auto _ : state) {
        benchmark::DoNotOptimize(processor.processEventForDispatch(press, true));
        benchmark::DoNotOptimize(processor.processEventForDispatch(release, true));
    }
    state.SetItemsProcessed(state.iterations() * 2);
}
BENCHMARK(BM_ProcessorDecisionAlone);

// The same letter as the tap's thread handles it: translated from its X keycode, decided through the
// coordinator's handler, its effects queued for the main thread (run outside the timing).
class TapThreadWork {
public:
    TapThreadWork()
        : m_source(std::make_shared<MockKeyboardInputSource>())
        , m_coordinator(m_source, benchProcessor()) {
        Display* display = XOpenDisplay(nullptr);
        m_translator.setKeyboardMap(X11KeyboardMap::load(display));
        m_letter = XKeysymToKeycode(display, XK_a);
        XCloseDisplay(display);
        m_coordinator.updateCancelAvailability(true, true, false);
        m_handler = m_source->eventHandler();
    }
    void key(bool pressed) {
        benchmark::DoNotOptimize(m_handler(*m_translator.translate(m_letter, pressed)));
    }

private:
    std::shared_ptr<MockKeyboardInputSource> m_source;
    KeyboardInputCoordinator m_coordinator;
    X11KeyEventTranslator m_translator;
    int m_letter = 0;
    KeyboardEventHandler m_handler;
};

// Typed in a burst, the main thread is woken once for many events.
void BM_TapThreadPerEvent(benchmark::State& state) {
    TapThreadWork work;
    std::int64_t sinceDrain = 0;
    for (auto _ : state) {
        work.key(true);
        work.key(false);
        if (++sinceDrain == 1000) {
            state.PauseTiming();
            QCoreApplication::sendPostedEvents();
            sinceDrain = 0;
            state.ResumeTiming();
        }
    }
    QCoreApplication::sendPostedEvents();
    state.SetItemsProcessed(state.iterations() * 2);
}
BENCHMARK(BM_TapThreadPerEvent);

// An event on its own pays for a wake of the main thread.
void BM_TapThreadPerIsolatedEvent(benchmark::State& state) {
    TapThreadWork work;
    bool pressed = false;
    for (auto _ : state) {
        pressed = !pressed;
        work.key(pressed);
        state.PauseTiming();
        QCoreApplication::sendPostedEvents();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_TapThreadPerIsolatedEvent);

} // namespace

int main(int argc, char** argv) {
    // The tap needs an X display of its own; the benchmark gets one, with a bus and a home folder.
    runInsideTestServices(argc, argv);
    QCoreApplication application(argc, argv);
    // The helper logs at warning and above.
    CommonKit::LogKit::shared().setPrivacyMode(CommonKit::LogPrivacyMode::production);
    return runBenchmarks(argc, argv);
}
