// The main program's cold start to the first frame of its main window on the sign-in page (signed out,
// every service address at a closed port, so nothing reaches the network), beside a bare Qt Quick program
// that opens a 1080 by 640 window with one page of controls (the reference; "x_bare" is the program's
// mean over the bare one's of the same start), at a first start and at a later one. A frame has arrived when
// the window, found on the display by its title, holds more than one colour across its middle rows. Runs
// inside the test services: its own display, bus, keyring and home folder.

#include "BenchmarkRun.h"
#include "TestServices.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QThread>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <csignal>
#include <functional>
#include <optional>
#include <vector>

namespace {

// The means of the bare program's runs, by start.
double bareMean[2] = {0, 0};

// A first start compiles every QML page (the test services keep no QML cache); a later start finds the
// compiled pages in the QML disk cache that the programs keep by default, which one untimed start fills.
enum class Start { first, later };

// A window can go between listing and reading it (a program's start-up windows come and go); such a
// request fails with BadWindow, which must not end the benchmark as Xlib's default handler does.
int ignoreError(Display*, XErrorEvent*) {
    return 0;
}

// The top-level windows of `title` on `display`, found among the root's children (no window manager runs).
// A program may name a hidden helper window of its own like its main window.
std::vector<Window> windowsTitled(Display* display, const char* title) {
    Window root = DefaultRootWindow(display);
    Window parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    std::vector<Window> found;
    if (!XQueryTree(display, root, &root, &parent, &children, &count))
        return found;
    for (unsigned int index = 0; index < count; ++index) {
        char* name = nullptr;
        if (XFetchName(display, children[index], &name) && name) {
            if (qstrcmp(name, title) == 0)
                found.push_back(children[index]);
            XFree(name);
        }
    }
    if (children)
        XFree(children);
    return found;
}

// Whether the mapped window shows more than one colour in its middle rows.
bool hasFrame(Display* display, Window window) {
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(display, window, &attributes) || attributes.map_state != IsViewable)
        return false;
    const int rows = std::min(32, attributes.height);
    XImage* image = XGetImage(display, window, 0, (attributes.height - rows) / 2, unsigned(attributes.width),
                              unsigned(rows), AllPlanes, ZPixmap);
    if (!image)
        return false;
    const unsigned long first = XGetPixel(image, 0, 0);
    bool varied = false;
    for (int y = 0; y < rows && !varied; ++y)
        for (int x = 0; x < attributes.width && !varied; x += 2)
            varied = XGetPixel(image, x, y) != first;
    XDestroyImage(image);
    return varied;
}

// Starts `program`, waits for its first frame and ends it; the seconds to the frame, or nothing.
std::optional<double> coldStart(Display* display, const QString& program, const char* title, Start start) {
    QProcess process;
    process.setProgram(program);
    if (start == Start::later) {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.remove(QStringLiteral("QML_DISABLE_DISK_CACHE"));
        process.setProcessEnvironment(environment);
    }
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QElapsedTimer clock;
    clock.start();
    process.start();
    std::optional<double> seconds;
    while (clock.elapsed() < 60'000 && process.state() != QProcess::NotRunning) {
        const std::vector<Window> windows = windowsTitled(display, title);
        if (std::any_of(windows.begin(), windows.end(),
                        [display](Window window) { return hasFrame(display, window); })) {
            seconds = double(clock.nsecsElapsed()) / 1e9;
            break;
        }
        QThread::usleep(500);
    }
    // The main program ends through its quit path, its helper first.
    ::kill(pid_t(process.processId()), SIGTERM);
    if (!process.waitForFinished(60'000)) {
        process.kill();
        process.waitForFinished();
    }
    return seconds;
}

double timed(benchmark::State& state, Display* display, Start start,
             const std::function<std::optional<double>()>& once) {
    if (!display) {
        state.SkipWithError("no X display");
        return 0;
    }
    if (start == Start::later && !once()) {
        state.SkipWithError("no frame came");
        return 0;
    }
    double total = 0;
    for (auto _ : state) {
        const std::optional<double> seconds = once();
        if (!seconds) {
            state.SkipWithError("no frame came");
            break;
        }
        state.SetIterationTime(*seconds);
        total += *seconds;
    }
    return state.iterations() ? total / double(state.iterations()) : 0;
}

void BM_BareQuickProgram(benchmark::State& state, Start start) {
    Display* display = XOpenDisplay(nullptr);
    bareMean[int(start)] = timed(state, display, start, [display, start] {
        return coldStart(display, QStringLiteral(ORVO_BARE_QUICK_PROGRAM), "BareQuickProgram", start);
    });
    if (display)
        XCloseDisplay(display);
}

void BM_MainWindowColdStart(benchmark::State& state, Start start) {
    Display* display = XOpenDisplay(nullptr);
    const double mean = timed(state, display, start, [display, start] {
        return coldStart(display, QStringLiteral(ORVO_MAIN_PROGRAM), "OrvoKeyboard", start);
    });
    if (display)
        XCloseDisplay(display);
    if (bareMean[int(start)] > 0)
        state.counters["x_bare"] = mean / bareMean[int(start)];
}

BENCHMARK_CAPTURE(BM_BareQuickProgram, FirstStart, Start::first)
    ->UseManualTime()
    ->Iterations(10)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_MainWindowColdStart, FirstStart, Start::first)
    ->UseManualTime()
    ->Iterations(10)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_BareQuickProgram, LaterStart, Start::later)
    ->UseManualTime()
    ->Iterations(10)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_MainWindowColdStart, LaterStart, Start::later)
    ->UseManualTime()
    ->Iterations(10)
    ->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    runInsideTestServices(argc, argv);
    XSetErrorHandler(ignoreError);
    // Every service of the main program at a port where nothing listens.
    qputenv(
        "ORVO_SERVICE_ORIGINS",
        R"({"OrvoAPIOrigin":"http://127.0.0.1:9","OrvoAPIEdgeOrigin":"http://127.0.0.1:9",)"
        R"("OrvoAcceleratedAPIOrigin":"http://127.0.0.1:9","OrvoAcceleratedAPIEdgeOrigin":"http://127.0.0.1:9"})");
    qputenv("QT_QPA_PLATFORM", "xcb");
    QCoreApplication application(argc, argv);
    return runBenchmarks(argc, argv);
}
