// The processor the main window's animated pages take: the sign-in (its brand logo moves every frame), the
// onboarding's Welcome step (rings and bars) and its first practice (a mock editor whose caret blinks), each
// in the main program's own window at its default size of 1080 by 640, drawn with the scene graph the
// program chooses, beside a bare Qt Quick window of the same size that moves one small rectangle every
// frame (the reference), in one run. The reference is measured twice: in a program of its own drawn as Qt
// draws by default (on this display, without a GPU: OpenGL through Mesa's software driver), and in this
// process drawn like the pages. Each iteration runs the event loop for a second: "cores" is the whole
// process's processor time over that second (every thread: the GUI thread, a render thread and a GL
// driver's), "frames" the frames the window presented; "x_bare" is a page's cores over the Qt-default
// reference's and "x_bare_same" over the reference drawn like the page, "frame_x_bare_same" its processor
// time per frame over that reference's. The "Minimised" rows measure the same windows minimised by the
// window manager, whose cores should be next to nothing. Runs inside the test services (bus, keyring, home
// folder, the sign-in's stand-in back end) on an X display of its own with openbox.

#include "BareAnimatedWindow.h"
#include "BenchIdentity.h"
#include "BenchmarkRun.h"
#include "TestServices.h"

#include <AnalyticsKit/Analytics.h>
#include <CommonKit/LogKit.h>
#include <CommonSettings/UserDefaults.h>
#include <CommonUI/SceneGraph.h>
#include <Shared/Database/DatabaseMigrator.h>
#include <Shared/Persistence/ModelContext.h>
#include <Shared/Support/LocalNotificationCenter.h>
#include <TestSupport/PrivateXDisplay.h>

#include <QApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QQmlApplicationEngine>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QUuid>

#include <MainApp/Views/Onboarding/OnboardingState.h>
#include <MainApp/Views/Onboarding/OnboardingStep.h>
#include <MainApp/Views/Onboarding/OnboardingViewModel.h>
#include <MainApp/Views/Root/MainScene.h>
#include <SignInHarness.h>
#include <benchmark/benchmark.h>
#include <ctime>
#include <map>
#include <memory>
#include <optional>

using OrvoKeyboard::MainScene;
using OrvoKeyboard::OnboardingStep;

namespace {

enum class Page { signIn, welcome, listPractice };
enum class Shown { shown, minimised };

double processSeconds() {
    timespec time{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &time);
    return double(time.tv_sec) + double(time.tv_nsec) / 1e9;
}

void runEventLoopFor(std::chrono::milliseconds duration) {
    QEventLoop loop;
    QTimer::singleShot(duration, &loop, &QEventLoop::quit);
    loop.exec();
}

// The references' figures, for the pages' ratios: the bare window drawn as Qt draws by default (shown), and
// drawn like the pages (shown and minimised).
enum class Reference { qtDefault, sameShown, sameMinimised };
struct Figures {
    double cores = 0;
    double secondsPerFrame = 0;
};
std::map<Reference, Figures> references;

// The processor time of every thread of process `pid` so far, in seconds; nothing once it has gone.
std::optional<double> processorOf(qint64 pid) {
    const QDir tasks(QStringLiteral("/proc/%1/task").arg(pid));
    if (!tasks.exists())
        return std::nullopt;
    double seconds = 0;
    for (const QString& task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile schedule(tasks.filePath(task + QStringLiteral("/schedstat")));
        if (schedule.open(QIODevice::ReadOnly))
            seconds += schedule.readAll().split(' ').value(0).toDouble() / 1e9;
    }
    return seconds;
}

// Runs the loop a second at a time, once the window settled, and reports its processor and frames.
Figures measure(benchmark::State& state, QQuickWindow* window, Shown shown) {
    if (!window || !QTest::qWaitForWindowExposed(window, 30000)) {
        state.SkipWithError("the window was not shown");
        return {};
    }
    if (shown == Shown::minimised) {
        window->showMinimized();
        if (!QTest::qWaitFor([window] { return !window->isExposed(); }, 30000)) {
            state.SkipWithError("the window manager did not minimise the window");
            return {};
        }
    }
    // The first frames compile shaders and fill glyph caches.
    runEventLoopFor(std::chrono::milliseconds(1500));
    int frames = 0;
    const QMetaObject::Connection counting = QObject::connect(
        window, &QQuickWindow::frameSwapped, window, [&frames] { ++frames; }, Qt::DirectConnection);
    double processor = 0;
    double wall = 0;
    for (auto _ : state) {
        const double before = processSeconds();
        const auto start = std::chrono::steady_clock::now();
        runEventLoopFor(std::chrono::milliseconds(1000));
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        const double used = processSeconds() - before;
        state.SetIterationTime(seconds);
        processor += used;
        wall += seconds;
    }
    QObject::disconnect(counting);
    Figures figures;
    figures.cores = wall > 0 ? processor / wall : 0;
    figures.secondsPerFrame = frames > 0 ? processor / double(frames) : 0;
    state.counters["cores"] = figures.cores;
    state.counters["frames"] = benchmark::Counter(double(frames), benchmark::Counter::kAvgIterations);
    return figures;
}

void BM_BareWindow(benchmark::State& state, Shown shown) {
    QQmlApplicationEngine engine;
    engine.loadData(bareAnimatedWindowQml);
    auto* window =
        engine.rootObjects().isEmpty() ? nullptr : qobject_cast<QQuickWindow*>(engine.rootObjects()[0]);
    references[shown == Shown::shown ? Reference::sameShown : Reference::sameMinimised] =
        measure(state, window, shown);
}

// The bare window in its own program, with the scene graph Qt picks by default.
void BM_BareWindowQtDefault(benchmark::State& state) {
    QProcess program;
    program.setProgram(QStringLiteral(ORVO_BARE_ANIMATED_WINDOW_PROGRAM));
    program.setProcessChannelMode(QProcess::SeparateChannels);
    program.start();
    if (!program.waitForStarted(30000) ||
        !QTest::qWaitFor([&] { return program.canReadLine() || program.state() == QProcess::NotRunning; },
                         30000) ||
        program.readLine().trimmed() != "shown") {
        state.SkipWithError("the bare window did not show");
        return;
    }
    runEventLoopFor(std::chrono::milliseconds(1500));
    double processor = 0;
    double wall = 0;
    for (auto _ : state) {
        const std::optional<double> before = processorOf(program.processId());
        const auto start = std::chrono::steady_clock::now();
        runEventLoopFor(std::chrono::milliseconds(1000));
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        const std::optional<double> after = processorOf(program.processId());
        if (!before || !after) {
            state.SkipWithError("the bare window's program ended");
            break;
        }
        state.SetIterationTime(seconds);
        processor += *after - *before;
        wall += seconds;
    }
    program.terminate();
    if (!program.waitForFinished(30000))
        program.kill();
    references[Reference::qtDefault].cores = wall > 0 ? processor / wall : 0;
    state.counters["cores"] = references[Reference::qtDefault].cores;
}

// The main program's window, on a scene of the benchmark's own: signed out it shows the sign-in, signed
// in with the onboarding not completed it shows the onboarding, at its first step.
struct MainWindow {
    QTemporaryDir folder;
    OrvoKeyboard::LocalNotificationCenter center;
    AnalyticsKit::Analytics analytics;
    std::unique_ptr<SignInHarness> account = std::make_unique<SignInHarness>(
        QStringLiteral("animated-pages-") + QUuid::createUuid().toString(QUuid::Id128).left(8));
    std::unique_ptr<MainScene> scene;

    explicit MainWindow(bool signedIn) {
        if (signedIn && !account->signIn())
            return;
        MainScene::Collaborators collaborators;
        collaborators.mode = OrvoKeyboard::AppRuntime::Mode::unitTest;
        collaborators.localCenter = &center;
        collaborators.quit = [] {};
        collaborators.recordDiagnostic = [](CommonAuth::AuthDiagnosticEventName) {};
        collaborators.openUrl = [](const QUrl&) { return true; };
        collaborators.defaults = CommonSettings::UserDefaults::suite(
            QStringLiteral("animated-pages-") + QUuid::createUuid().toString(QUuid::Id128));
        collaborators.context =
            std::make_shared<OrvoKeyboard::ModelContext>(OrvoKeyboard::DatabaseMigrator::createModelContainer(
                folder.filePath(QStringLiteral("OrvoKeyboard.sqlite")),
                folder.filePath(QStringLiteral("PackageCache.sqlite"))));
        collaborators.content.account = account->account.get();
        collaborators.content.analytics = &analytics;
        collaborators.helperStatus.helperRuns = [] { return true; };
        scene = std::make_unique<MainScene>(std::move(collaborators));
        if (!scene->open())
            scene.reset();
    }
    ~MainWindow() {
        scene.reset();
        // The window's items go a turn after it.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    QQuickWindow* window() const { return scene ? scene->window() : nullptr; }

    // Moves the onboarding to `step`; false when it is not shown.
    bool showStep(OnboardingStep step) {
        QQuickWindow* shown = window();
        QObject* holder = shown ? shown->findChild<QObject*>(QStringLiteral("onboardingPage")) : nullptr;
        auto* view = holder ? holder->property("item").value<QObject*>() : nullptr;
        auto* onboarding = view ? qobject_cast<OrvoKeyboard::OnboardingViewModel*>(
                                      view->property("viewModel").value<QObject*>())
                                : nullptr;
        if (!onboarding)
            return false;
        onboarding->state()->setCurrentStep(int(OrvoKeyboard::OnboardingSteps::activeSteps().indexOf(step)));
        return true;
    }
};

void BM_Page(benchmark::State& state, Page page, Shown shown) {
    MainWindow main(page != Page::signIn);
    if (!main.window()) {
        state.SkipWithError("the main window was not made");
        return;
    }
    if (page == Page::listPractice && !main.showStep(OnboardingStep::transcriptionList)) {
        state.SkipWithError("the onboarding was not shown");
        return;
    }
    const Figures figures = measure(state, main.window(), shown);
    const Figures& qtDefault = references[Reference::qtDefault];
    const Figures& same = references[shown == Shown::shown ? Reference::sameShown : Reference::sameMinimised];
    if (shown == Shown::shown && qtDefault.cores > 0)
        state.counters["x_bare"] = figures.cores / qtDefault.cores;
    if (same.cores > 0)
        state.counters["x_bare_same"] = figures.cores / same.cores;
    if (same.secondsPerFrame > 0 && figures.secondsPerFrame > 0)
        state.counters["frame_x_bare_same"] = figures.secondsPerFrame / same.secondsPerFrame;
}

constexpr int seconds = 8;

BENCHMARK(BM_BareWindowQtDefault)->UseManualTime()->Iterations(seconds);
BENCHMARK_CAPTURE(BM_BareWindow, Shown, Shown::shown)->UseManualTime()->Iterations(seconds);
BENCHMARK_CAPTURE(BM_Page, SignIn_Shown, Page::signIn, Shown::shown)->UseManualTime()->Iterations(seconds);
BENCHMARK_CAPTURE(BM_Page, Welcome_Shown, Page::welcome, Shown::shown)->UseManualTime()->Iterations(seconds);
BENCHMARK_CAPTURE(BM_Page, ListPractice_Shown, Page::listPractice, Shown::shown)
    ->UseManualTime()
    ->Iterations(seconds);
BENCHMARK_CAPTURE(BM_BareWindow, Minimised, Shown::minimised)->UseManualTime()->Iterations(seconds);
BENCHMARK_CAPTURE(BM_Page, SignIn_Minimised, Page::signIn, Shown::minimised)
    ->UseManualTime()
    ->Iterations(seconds);
BENCHMARK_CAPTURE(BM_Page, Welcome_Minimised, Page::welcome, Shown::minimised)
    ->UseManualTime()
    ->Iterations(seconds);
BENCHMARK_CAPTURE(BM_Page, ListPractice_Minimised, Page::listPractice, Shown::minimised)
    ->UseManualTime()
    ->Iterations(seconds);

} // namespace

int main(int argc, char** argv) {
    runInsideTestServices(argc, argv);
    // Minimising takes a window manager: a display of the benchmark's own with openbox, as on a desktop.
    TestSupport::PrivateXDisplay display;
    display.makeDefault();
    if (!display.isRunning() || !display.startWindowManager()) {
        std::fprintf(stderr, "no display with a window manager: %s\n",
                     qPrintable(display.windowManagerFailure()));
        return 1;
    }
    qputenv("QT_QPA_PLATFORM", "xcb");
    // The pages and the bare window beside them are drawn as the main program draws.
    CommonUI::SceneGraph::chooseSoftwareUnlessNamed();
    QApplication application(argc, argv);
    useBenchIdentity(QStringLiteral("org.orvokeyboard.bench.animatedpages"));
    CommonKit::LogKit::shared().setPrivacyMode(CommonKit::LogPrivacyMode::production);
    return runBenchmarks(argc, argv);
}
