// The recording overlay's showing: from the session's starting presentation and the overlay's show() until
// the panel's first frame is presented, warm (the panel exists), beside a bare Qt Quick window of the same
// size, created beforehand and shown on the same call. The first, cold showing (the panel and its QML made)
// is reported apart. Runs beside its own X display, session bus and home folder.

#include "BenchmarkRun.h"
#include "DesktopBenchmark.h"

#include <CommonKit/LogKit.h>

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QQuickView>
#include <QQuickWindow>
#include <QTest>

#include <OverlaySessionDouble.h>
#include <Platform/X11/FrontApplication.h>
#include <Platform/X11/X11OverlayPanel.h>
#include <Views/RecordingOverlayWindow.h>
#include <benchmark/benchmark.h>
#include <memory>

using namespace OrvoKeyboardHelper;

namespace {

OverlayPresentation withContainer(ContainerPhase container) {
    OverlayPresentation presentation;
    presentation.container = container;
    return presentation;
}

// Runs `show`, then the event loop until `window` presents a frame; the seconds in between.
double secondsToFirstFrame(QQuickWindow* window, const std::function<void()>& show) {
    bool presented = false;
    const QMetaObject::Connection connection = QObject::connect(
        window, &QQuickWindow::frameSwapped, window, [&] { presented = true; }, Qt::DirectConnection);
    QElapsedTimer timer;
    timer.start();
    show();
    if (!window)
        return 0;
    if (!QTest::qWaitFor([&] { return presented; }, 5000))
        return 5;
    const double seconds = double(timer.nsecsElapsed()) / 1e9;
    QObject::disconnect(connection);
    return seconds;
}

struct Overlay {
    OverlaySessionDouble session;
    RecordingOverlayWindow window{&session, FrontApplication::shared(), X11OverlayPanel::shared()};

    void showStartingOverlay() {
        session.setOverlay(withContainer(ContainerPhase::starting));
        window.show();
    }
    void hide() {
        session.setOverlay(withContainer(ContainerPhase::hidden));
        window.hide();
        QTest::qWait(20);
    }
};

// Made and removed by main(), while the application exists.
Overlay* shared = nullptr;

Overlay& overlay() {
    return *shared;
}

void BM_FirstShowing_Cold(benchmark::State& state) {
    for (auto _ : state) {
        if (overlay().window.panel()) {
            state.SkipWithError("the panel exists already");
            break;
        }
        QElapsedTimer timer;
        timer.start();
        overlay().showStartingOverlay();
        // The panel exists only now; its first frame comes from the render loop, after this call.
        secondsToFirstFrame(overlay().window.panel(), [] {});
        state.SetIterationTime(double(timer.nsecsElapsed()) / 1e9);
        overlay().hide();
    }
}
BENCHMARK(BM_FirstShowing_Cold)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_StartingOverlayToFirstFrame_Warm(benchmark::State& state) {
    Overlay& shown = overlay();
    for (auto _ : state) {
        shown.hide();
        QQuickWindow* panel = shown.window.panel();
        state.SetIterationTime(secondsToFirstFrame(panel, [&] { shown.showStartingOverlay(); }));
    }
}
BENCHMARK(BM_StartingOverlayToFirstFrame_Warm)
    ->UseManualTime()
    ->Iterations(100)
    ->Unit(benchmark::kMillisecond);

void BM_BareQuickWindowToFirstFrame_Reference(benchmark::State& state) {
    QQuickWindow window;
    window.setFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowDoesNotAcceptFocus |
                    Qt::WindowStaysOnTopHint);
    window.setColor(Qt::transparent);
    window.resize(70, 34);
    window.create();
    for (auto _ : state) {
        window.hide();
        QTest::qWait(20);
        state.SetIterationTime(secondsToFirstFrame(&window, [&] { window.show(); }));
    }
}
BENCHMARK(BM_BareQuickWindowToFirstFrame_Reference)
    ->UseManualTime()
    ->Iterations(100)
    ->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    // The overlay needs an X display of its own; the benchmark gets one, with a bus and a home folder.
    const auto application = startDesktopBenchmark(argc, argv);
    auto measured = std::make_unique<Overlay>();
    shared = measured.get();
    const int status = runBenchmarks(argc, argv);
    shared = nullptr;
    return status;
}
