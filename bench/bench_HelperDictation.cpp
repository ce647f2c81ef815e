// Dictation through the real OrvoKeyboardHelper program, driven as a user does on a desktop of its own:
// Right Ctrl held by XTest while the speech fixture plays into the microphone, then released. Timed from
// the release until the fields window (another process) reports the refined text in its focused field,
// beside the bare AT-SPI insertion of the same text into the same field, timed from the call until the
// same report. The stand-ins answer in the turn a request reaches them (the final transcript on the audio
// commit, the refined text on the refine request); their own time, a few microseconds in this process, is
// left in, so the difference is an upper bound of the helper's own work. The report of the fields window
// is in both and cancels out. Also: key press to the overlay window mapped by the window manager, and the
// helper's memory once started and settled beside a bare Qt program that shows one QSystemTrayIcon and one
// that also shows and hides a small Qt Quick window, and its growth from 10 to 50 dictations. The dictation
// and its reference run for plain ASCII text and for accented, CJK and emoji text (the field's toolkit counts
// text its own way, which the helper asks once per application). Then the same into the system's browsers,
// whose accessibility takes no insertion (Chromium keeps its tree empty, Firefox drops what it accepts): a
// page's textarea in Firefox and in Chromium, timed until the page reports the text, beside the bare paste of
// the same text into it; Chromium's p50 is also given as a multiple of Firefox's (its paste route) in the
// same run. The browser rows run with the refinement at once and 50 ms and 800 ms after the transcript (the
// speech service then gives the transcript as an early result, which goes in where no voice edit can
// follow), and Chromium's also over a stale selection of its own.
//
// The helper reaches the stand-ins through the service-origin override, which a build with the
// development shortcuts compiled out ignores: the bench preset (the release optimisation with the
// override kept) builds it as scripts/bench runs it.

#include "BenchmarkRun.h"
#include "FieldInsertionBench.h"
#include "Percentile.h"

#include <TestSupport/BrowserProcess.h>
#include <TestSupport/HelperEndToEnd.h>
#include <TestSupport/ReportingPage.h>
#include <TestSupport/XTestInput.h>

#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QProcess>
#include <QUrl>

#include <X11/keysym.h>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <map>
#include <memory>
#include <optional>
#include <vector>

using TestSupport::HelperEndToEnd;

namespace {

constexpr int dictations = 20;
constexpr int waitLimit = 60'000;
// What the helper's own timers and the start-up's network round trips settle within.
constexpr int settleMilliseconds = 3000;

// What the speech service hears and the refinement makes of it, by the kind of text.
struct Row {
    const char* name;
    QString transcript;
    QString refined;
};
const std::vector<Row> rows{
    {"ascii", QStringLiteral("hello from the test harness the quick brown fox jumps over the lazy dog"),
     QStringLiteral("Hello from the test harness. The quick brown fox jumps over the lazy dog.")},
    {"accented", QStringLiteral("le café du matin est prêt et la réunion commence à neuf heures"),
     QStringLiteral("Le café du matin est prêt, et la réunion commence à neuf heures.")},
    // Long enough for the smart punctuation to keep its final full stop (it drops that of a short one).
    {"cjk", QStringLiteral("今天下午三点在三楼会议室开会 请大家准时参加 并带上上周的项目报告和预算表"),
     QStringLiteral("今天下午三点在三楼会议室开会，请大家准时参加，并带上上周的项目报告和预算表。")},
    {"emoji", QStringLiteral("ship it today and celebrate with the team"),
     QString::fromUtf16(u"Ship it today \U0001F680 and celebrate with the team \U0001F389.")},
};

// Runs the event loop (the stand-ins live in it) until `done` or the limit; false on the limit.
template <typename Predicate>
bool runUntil(Predicate done, int milliseconds = waitLimit) {
    return runEventsUntil(done, std::chrono::milliseconds(milliseconds));
}

void idle(int milliseconds) {
    runUntil([] { return false; }, milliseconds);
}

// Resident and proportional set size of a process, in MiB.
struct Memory {
    double rss = 0;
    double pss = 0;
};

Memory memoryOf(qint64 pid) {
    QFile rollup(QStringLiteral("/proc/%1/smaps_rollup").arg(pid));
    Memory memory;
    if (!rollup.open(QIODevice::ReadOnly))
        return memory;
    for (const QByteArray& line : rollup.readAll().split('\n')) {
        const QList<QByteArray> fields = line.simplified().split(' ');
        if (fields.size() < 2)
            continue;
        const double mebibytes = fields.at(1).toDouble() / 1024;
        if (fields.at(0) == "Rss:")
            memory.rss = mebibytes;
        else if (fields.at(0) == "Pss:")
            memory.pss = mebibytes;
    }
    return memory;
}

// The helper on its desktop, the bare insertion's parts over the same fields window, and what the runs
// measured.
class Bench {
public:
    bool start() {
        if (!desktop.start()) {
            failure = desktop.failure();
            return false;
        }
        // The start shows which key dictates; Escape puts it away, as a user would.
        if (!runUntil([this] { return overlayShown(); })) {
            failure = QStringLiteral("the onboarding hint did not show");
            return false;
        }
        desktop.user().tap(XK_Escape);
        if (!runUntil([this] { return !overlayShown(); }) || !desktop.settle()) {
            failure = QStringLiteral("the onboarding hint did not go");
            return false;
        }
        field = std::make_unique<FieldInsertionBench>(desktop.fields(), rows.front().refined);
        useRow(rows.front());
        return true;
    }

    // The speech service and the refinement answer with the row's texts, which the field then holds.
    void useRow(const Row& row) {
        desktop.scriptDictation(row.transcript, row.refined);
        transcript = row.transcript;
        field->text = row.refined;
    }

    bool overlayShown() { return desktop.windows().isShown(HelperEndToEnd::overlayTitle); }

    // One dictation into the cleared field, in seconds: from the key press to the overlay mapped, from the
    // release to the audio's end at the speech service, to the refine request at the back end and to the
    // text in the field; nothing when a step failed. Returns once the helper is idle again.
    struct Dictation {
        double overlay = 0;
        double committed = 0;
        double refining = 0;
        double inserted = 0;
        // The text reached the field within the limit the dictation was given.
        bool arrived = false;
    };
    // Where a dictation goes: the field it clears first, and what it holds.
    struct Target {
        std::function<bool()> clear;
        std::function<QString()> text;
    };
    Target fieldsWindow() {
        return {[this] { return field->clearField(); }, [this] { return desktop.fields().text("single"); }};
    }

    // A dictation whose text did not arrive counts as failed.
    std::optional<Dictation> dictate() {
        std::optional<Dictation> dictation = dictate(fieldsWindow());
        return dictation && dictation->arrived ? dictation : std::nullopt;
    }
    // Nothing when a step failed; a dictation whose text did not arrive within `arrivalLimit` is returned
    // once the helper is idle again. With `refineAfter` the speech service gives the transcript as an early
    // result (which the helper may insert when no voice edit can follow) and its refinement that long
    // after; without it, the refine request answers the transcript at once.
    std::optional<Dictation> dictate(const Target& target, int arrivalLimit = waitLimit,
                                     std::optional<std::chrono::milliseconds> refineAfter = std::nullopt) {
        if (!target.clear())
            return std::nullopt;
        if (refineAfter)
            desktop.scriptEarlyRawDictation(earlyRawSession);
        desktop.clearReceived();
        Dictation result;
        QElapsedTimer clock;
        clock.start();
        desktop.user().press(XK_Control_R);
        if (!runUntil([this] { return overlayShown(); }))
            return std::nullopt;
        result.overlay = seconds(clock);
        if (!desktop.playSpeech()->waitForFinished(waitLimit))
            return std::nullopt;
        const int firstConnection = std::max(desktop.speech().connectionCount() - 1, 0);
        const int commitsBefore = commitsSince(firstConnection);
        const int refinesBefore = desktop.backEnd().requestCount(refineRoute);
        clock.start();
        desktop.user().release(XK_Control_R);
        bool answered = false;
        const bool arrived = runUntil(
            [&] {
                if (result.committed == 0 && commitsSince(firstConnection) > commitsBefore)
                    result.committed = seconds(clock);
                if (refineAfter && result.committed > 0 && !answered)
                    answered =
                        desktop.answerEarlyRawLater(desktop.speech().connectionCount() - 1, earlyRawSession,
                                                    field->text, field->text, *refineAfter);
                if (result.refining == 0 && desktop.backEnd().requestCount(refineRoute) > refinesBefore)
                    result.refining = seconds(clock);
                return target.text() == field->text;
            },
            arrivalLimit);
        result.arrived = arrived;
        if (arrived)
            result.inserted = seconds(clock);
        // Idle again: the record announced, the overlay (and any hint after it) gone, the bus answered.
        const bool idleAgain = runUntil([this] {
            return !desktop.received(OrvoKeyboard::AppConfig::transcriptionCompleteNotification())
                        .isEmpty() &&
                   !overlayShown();
        });
        if (refineAfter)
            desktop.scriptDictation(transcript, field->text);
        if (!idleAgain || !desktop.settle())
            return std::nullopt;
        return result;
    }

    // The audio commits the speech service received on its connections from `first` on.
    int commitsSince(int first) {
        int commits = 0;
        for (int index = first; index < desktop.speech().connectionCount(); ++index)
            for (const auto& frame : desktop.speech().connection(index).frames)
                commits += !frame.binary && frame.type() == QLatin1String("audio.commit");
        return commits;
    }

    static double seconds(const QElapsedTimer& clock) { return double(clock.nsecsElapsed()) / 1e9; }

    static inline const QString refineRoute = QStringLiteral("llm-proxy/v1/refine");
    static inline const QString earlyRawSession = QStringLiteral("sess-early-raw");

    HelperEndToEnd desktop;
    std::unique_ptr<FieldInsertionBench> field;
    // What the speech service hears of the row in use; the field's text is what the refinement makes of it.
    QString transcript;
    QString failure;
    // The bare insertion's times by row.
    std::vector<std::vector<double>> bareSeconds = std::vector<std::vector<double>>(rows.size());
};

Bench* bench = nullptr;

// A browser of the system on the helper's display, in front, showing the reporting page, and the bare
// paste's times into its textarea.
struct BrowserTarget {
    explicit BrowserTarget(TestSupport::BrowserProcess::Kind kind)
        : browser(kind, page.url()) {}

    Bench::Target textarea() {
        return {[this] { return page.clear(field); }, [this] { return page.value(field); }};
    }

    static inline const QString field = QStringLiteral("textarea");
    TestSupport::ReportingPage page;
    TestSupport::BrowserProcess browser;
    std::vector<double> bareSeconds;
};

std::unique_ptr<BrowserTarget> browser;

const char* browserName(TestSupport::BrowserProcess::Kind kind) {
    return kind == TestSupport::BrowserProcess::Kind::chromium ? "chromium" : "firefox";
}

double milliseconds(double seconds) {
    return seconds * 1000;
}

// A bare reference program on the helper's display; running once it said "ready".
class ReferenceProgram {
public:
    explicit ReferenceProgram(const QString& program) {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("DISPLAY"), bench->desktop.display().name());
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        m_process.setProcessEnvironment(environment);
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start(program, {});
        m_ready = m_process.waitForStarted(waitLimit) && runUntil([&] {
                      return m_process.canReadLine() && m_process.readLine().trimmed() == "ready";
                  });
    }
    ReferenceProgram(const ReferenceProgram&) = delete;
    ReferenceProgram& operator=(const ReferenceProgram&) = delete;
    ~ReferenceProgram() {
        m_process.terminate();
        if (!m_process.waitForFinished(waitLimit))
            m_process.kill();
    }

    bool isReady() const { return m_ready; }
    qint64 processId() const { return m_process.processId(); }

private:
    QProcess m_process;
    bool m_ready = false;
};

// The helper once started and settled, beside a bare Qt tray program and a bare tray program that also
// shows and hides one small Qt Quick window drawn by the software scene graph (the helper's overlay and
// popover are Qt Quick windows drawn so), on the same display, each measured after the same idle time and at
// the same moment.
void BM_IdleMemory(benchmark::State& state) {
    for (auto _ : state) {
        const ReferenceProgram tray(QStringLiteral(ORVO_BARE_TRAY_PROGRAM));
        const ReferenceProgram quickTray(QStringLiteral(ORVO_BARE_QUICK_TRAY_PROGRAM));
        if (!tray.isReady() || !quickTray.isReady()) {
            state.SkipWithError("a bare tray program did not start");
            return;
        }
        idle(settleMilliseconds);
        const Memory helper = memoryOf(bench->desktop.helper().processId());
        const Memory bare = memoryOf(tray.processId());
        const Memory bareQuick = memoryOf(quickTray.processId());
        if (helper.rss <= 0 || bare.rss <= 0 || bareQuick.rss <= 0) {
            state.SkipWithError("the memory of a program could not be read");
            return;
        }
        state.counters["helper_rss_MiB"] = helper.rss;
        state.counters["helper_pss_MiB"] = helper.pss;
        state.counters["tray_rss_MiB"] = bare.rss;
        state.counters["tray_pss_MiB"] = bare.pss;
        state.counters["x_tray_rss"] = helper.rss / bare.rss;
        state.counters["x_tray_pss"] = helper.pss / bare.pss;
        state.counters["quick_tray_rss_MiB"] = bareQuick.rss;
        state.counters["quick_tray_pss_MiB"] = bareQuick.pss;
        state.counters["x_quick_tray_rss"] = helper.rss / bareQuick.rss;
        state.counters["x_quick_tray_pss"] = helper.pss / bareQuick.pss;
    }
}
BENCHMARK(BM_IdleMemory)->Iterations(1)->Unit(benchmark::kMillisecond);

// The helper's resident size after 10 and after 50 dictations, each measured once it is idle and settled:
// what a dictation leaves behind (leaks, caches without bound) shows as growth between the two.
void BM_MemoryOverDictations(benchmark::State& state) {
    const auto residentAfter = [](int count, int& done) -> std::optional<double> {
        for (; done < count; ++done) {
            if (!bench->dictate())
                return std::nullopt;
        }
        idle(settleMilliseconds);
        const double rss = memoryOf(bench->desktop.helper().processId()).rss;
        return rss > 0 ? std::optional(rss) : std::nullopt;
    };
    for (auto _ : state) {
        int done = 0;
        const std::optional<double> after10 = residentAfter(10, done);
        const std::optional<double> after50 = after10 ? residentAfter(50, done) : std::nullopt;
        if (!after50) {
            state.SkipWithError("a dictation did not arrive or the helper's memory could not be read");
            return;
        }
        state.counters["rss_after_10_MiB"] = *after10;
        state.counters["rss_after_50_MiB"] = *after50;
        state.counters["growth_MiB"] = *after50 - *after10;
    }
}
BENCHMARK(BM_MemoryOverDictations)->Iterations(1)->Unit(benchmark::kMillisecond);

// The AT-SPI insertion at the caret the helper's own insertion ends in, of the refined text.
void BM_BareAtspiInsertion(benchmark::State& state) {
    const auto row = std::size_t(state.range(0));
    state.SetLabel(rows[row].name);
    bench->useRow(rows[row]);
    std::vector<double>& bareSeconds = bench->bareSeconds[row];
    bareSeconds.clear();
    for (auto _ : state) {
        state.PauseTiming();
        if (!bench->field->clearField()) {
            state.SkipWithError("the field could not be cleared");
            return;
        }
        state.ResumeTiming();
        const std::optional<double> seconds =
            bench->field->insert([] { return bench->field->atspiInsertion(); });
        if (!seconds) {
            state.SkipWithError("the text did not arrive");
            return;
        }
        state.SetIterationTime(*seconds);
        bareSeconds.push_back(*seconds);
    }
    state.counters["p50_ms"] = milliseconds(percentile(bareSeconds, 0.5));
    state.counters["p95_ms"] = milliseconds(percentile(bareSeconds, 0.95));
}
BENCHMARK(BM_BareAtspiInsertion)
    ->DenseRange(0, int(rows.size()) - 1)
    ->UseManualTime()
    ->Iterations(dictations)
    ->Unit(benchmark::kMillisecond);

// Key release to the text in the field. The first dictation of a row (after the start: the overlay's panel,
// the speech service's first connection and the refine route's first request made) is reported apart.
void BM_HelperDictation(benchmark::State& state) {
    const auto row = std::size_t(state.range(0));
    state.SetLabel(rows[row].name);
    bench->useRow(rows[row]);
    const std::vector<double>& bareSeconds = bench->bareSeconds[row];
    const std::optional<Bench::Dictation> first = bench->dictate();
    if (!first) {
        state.SkipWithError("the first dictation did not arrive");
        return;
    }
    std::vector<double> insertions;
    std::vector<double> overlays;
    std::vector<double> commits;
    std::vector<double> refines;
    for (auto _ : state) {
        const std::optional<Bench::Dictation> dictation = bench->dictate();
        if (!dictation) {
            state.SkipWithError("the dictated text did not arrive");
            return;
        }
        state.SetIterationTime(dictation->inserted);
        insertions.push_back(dictation->inserted);
        overlays.push_back(dictation->overlay);
        commits.push_back(dictation->committed);
        refines.push_back(dictation->refining);
    }
    const double p50 = percentile(insertions, 0.5);
    const double p95 = percentile(insertions, 0.95);
    state.counters["p50_ms"] = milliseconds(p50);
    state.counters["p95_ms"] = milliseconds(p95);
    state.counters["first_ms"] = milliseconds(first->inserted);
    // Where the time goes: release to the audio's end at the speech service, and to the refine request.
    state.counters["commit_p50_ms"] = milliseconds(percentile(commits, 0.5));
    state.counters["refine_p50_ms"] = milliseconds(percentile(refines, 0.5));
    if (!bareSeconds.empty()) {
        state.counters["added_p50_ms"] = milliseconds(p50 - percentile(bareSeconds, 0.5));
        state.counters["added_p95_ms"] = milliseconds(p95 - percentile(bareSeconds, 0.95));
    }
    state.counters["overlay_p50_ms"] = milliseconds(percentile(overlays, 0.5));
    state.counters["overlay_p95_ms"] = milliseconds(percentile(overlays, 0.95));
    state.counters["overlay_first_ms"] = milliseconds(first->overlay);
}
BENCHMARK(BM_HelperDictation)
    ->DenseRange(0, int(rows.size()) - 1)
    ->UseManualTime()
    ->Iterations(dictations)
    ->Unit(benchmark::kMillisecond);

// How long a pasted or dictated text may take to reach a browser's field before it counts as lost, and how
// many lost in a row end the row. On a loaded machine Chromium now and then takes nothing from a paste it
// was sent, although the clipboard still holds the text; each row reports those ("lost") beside its times
// and pastes or dictates again.
constexpr int browserArrivalLimit = 10'000;
constexpr int lostInARowLimit = 3;

constexpr const char* lostPaste = "the pasted text did not arrive";

// The bare paste of `text` into the browser's textarea: the text on the clipboard of another program (the
// fields window) and Ctrl+V by XTest, as the helper's fallback sends them. The seconds from the keys until
// the page reports the text; nothing when it did not arrive within `limit`, with the reason in `failure`.
std::optional<double> pasteIntoBrowser(const Bench::Target& target, const QString& text, int limit,
                                       const char*& failure) {
    if (!target.clear()) {
        failure = "the textarea could not be cleared";
        return std::nullopt;
    }
    const QByteArray own =
        "own " + QUrl::toPercentEncoding(QStringLiteral("text/plain")) + '=' + QUrl::toPercentEncoding(text);
    if (!bench->desktop.fields().send(own)) {
        failure = "the text could not be put on the clipboard";
        return std::nullopt;
    }
    QElapsedTimer clock;
    clock.start();
    bench->desktop.user().press(XK_Control_L);
    bench->desktop.user().tap(XK_v);
    bench->desktop.user().release(XK_Control_L);
    if (!runUntil([&] { return target.text() == text; }, limit)) {
        failure = lostPaste;
        return std::nullopt;
    }
    return Bench::seconds(clock);
}

// The bare paste of the refined text into the browser's textarea, timed from the keys until the page
// reports the text. Starts the browser the next row dictates into. The first paste into a browser just
// started is not what the row measures (on a loaded machine it may take nothing): it is made, until it
// arrives, before the timed ones.
void BM_BareBrowserPaste(benchmark::State& state) {
    const auto kind = TestSupport::BrowserProcess::Kind(state.range(0));
    state.SetLabel(browserName(kind));
    bench->useRow(rows.front());
    browser = std::make_unique<BrowserTarget>(kind);
    if (!browser->page.waitUntilConnected()) {
        state.SkipWithError("the browser did not open the page");
        return;
    }
    const Bench::Target target = browser->textarea();
    const QString text = bench->field->text;
    const char* failure = nullptr;
    bool warm = false;
    for (int attempt = 0; attempt < 10 && !warm; ++attempt)
        warm = pasteIntoBrowser(target, text, 5000, failure).has_value();
    if (!warm) {
        state.SkipWithError(failure);
        return;
    }
    int lost = 0;
    for (auto _ : state) {
        state.PauseTiming();
        std::optional<double> seconds;
        for (int attempt = 0; attempt < lostInARowLimit && !seconds; ++attempt) {
            seconds = pasteIntoBrowser(target, text, browserArrivalLimit, failure);
            if (!seconds && failure != lostPaste)
                break;
            lost += seconds ? 0 : 1;
        }
        state.ResumeTiming();
        if (!seconds) {
            state.SkipWithError(failure);
            return;
        }
        state.SetIterationTime(*seconds);
        browser->bareSeconds.push_back(*seconds);
    }
    state.counters["p50_ms"] = milliseconds(percentile(browser->bareSeconds, 0.5));
    state.counters["p95_ms"] = milliseconds(percentile(browser->bareSeconds, 0.95));
    state.counters["lost"] = lost;
}

// Firefox's paste route (its accessible insertions, which it drops, learnt and skipped), which Chromium's
// is measured against: the p50 of its dictations in this run, by the refinement's delay.
std::map<int, double> firefoxPasteRouteP50;

// How a browser row's refinement comes: 0 from the refine request, answered at once; otherwise that many
// milliseconds after the transcript, which the speech service gives as an early result.
std::optional<std::chrono::milliseconds> refinementDelay(int milliseconds) {
    return milliseconds > 0 ? std::optional(std::chrono::milliseconds(milliseconds)) : std::nullopt;
}

// The user's click into the textarea, which puts the caret there. False when the page did not answer.
bool clickIntoTheField(BrowserTarget& target) {
    const std::optional<QPoint> centre = target.page.locate(BrowserTarget::field);
    if (!centre)
        return false;
    TestSupport::XTestInput& user = bench->desktop.user();
    user.movePointer(*centre);
    user.click(1);
    idle(500);
    return true;
}

// Chromium keeps the primary selection after its selection went: a word selected in the textarea, then a
// click into it, which puts the caret there, leaves Chromium the owner of a selection its field no longer
// has. False when the page did not answer.
bool leaveAStaleSelection(BrowserTarget& target) {
    if (!target.page.fill(BrowserTarget::field, QStringLiteral("hello brave world")))
        return false;
    TestSupport::XTestInput& user = bench->desktop.user();
    user.press(XK_Control_L);
    user.press(XK_Shift_L);
    user.tap(XK_Left);
    user.release(XK_Shift_L);
    user.release(XK_Control_L);
    idle(500);
    return clickIntoTheField(target);
}

// One dictation into the browser whose text arrived; nothing when a step failed or `lostInARowLimit` were
// lost in a row, each lost one added to `lost`.
std::optional<Bench::Dictation> dictateIntoBrowser(const Bench::Target& target, int& lost,
                                                   std::optional<std::chrono::milliseconds> refineAfter) {
    for (int attempt = 0; attempt < lostInARowLimit; ++attempt) {
        const std::optional<Bench::Dictation> dictation =
            bench->dictate(target, browserArrivalLimit, refineAfter);
        if (!dictation)
            return std::nullopt;
        if (dictation->arrived)
            return dictation;
        ++lost;
    }
    return std::nullopt;
}

// Key release to the text in the browser's textarea, the first dictation reported apart (in Firefox the
// one that learns that the browser drops accessible insertions), after the user's click into it, with the
// refinement at once or the given milliseconds after the transcript, and in Chromium also over a stale
// primary selection of its own.
// Chromium's rows, which run after Firefox's, also report their p50 as a multiple of Firefox's paste route
// with the same refinement.
void BM_BrowserDictation(benchmark::State& state) {
    const auto kind = TestSupport::BrowserProcess::Kind(state.range(0));
    const int refineMilliseconds = int(state.range(1));
    const bool staleSelection = state.range(2) != 0;
    state.SetLabel(QStringLiteral("%1, refined %2%3")
                       .arg(QLatin1String(browserName(kind)),
                            refineMilliseconds > 0 ? QStringLiteral("%1 ms after").arg(refineMilliseconds)
                                                   : QStringLiteral("at once"),
                            staleSelection ? QStringLiteral(", stale selection") : QString())
                       .toStdString());
    BrowserTarget* target = browser.get();
    if (!target) {
        state.SkipWithError("the browser did not start");
        return;
    }
    bench->useRow(rows.front());
    if (staleSelection ? !leaveAStaleSelection(*target) : !clickIntoTheField(*target)) {
        state.SkipWithError(staleSelection ? "the selection could not be made" : "the click was not made");
        return;
    }
    const std::optional<std::chrono::milliseconds> refineAfter = refinementDelay(refineMilliseconds);
    int lost = 0;
    const std::optional<Bench::Dictation> first = dictateIntoBrowser(target->textarea(), lost, refineAfter);
    if (!first) {
        state.SkipWithError("the first dictation did not arrive");
        return;
    }
    std::vector<double> insertions;
    for (auto _ : state) {
        const std::optional<Bench::Dictation> dictation =
            dictateIntoBrowser(target->textarea(), lost, refineAfter);
        if (!dictation) {
            state.SkipWithError("the dictated text did not arrive");
            return;
        }
        state.SetIterationTime(dictation->inserted);
        insertions.push_back(dictation->inserted);
    }
    const double p50 = percentile(insertions, 0.5);
    const double p95 = percentile(insertions, 0.95);
    state.counters["p50_ms"] = milliseconds(p50);
    state.counters["p95_ms"] = milliseconds(p95);
    state.counters["first_ms"] = milliseconds(first->inserted);
    state.counters["lost"] = lost;
    if (!target->bareSeconds.empty()) {
        state.counters["added_p50_ms"] = milliseconds(p50 - percentile(target->bareSeconds, 0.5));
        state.counters["added_p95_ms"] = milliseconds(p95 - percentile(target->bareSeconds, 0.95));
    }
    if (kind == TestSupport::BrowserProcess::Kind::firefox)
        firefoxPasteRouteP50[refineMilliseconds] = p50;
    else if (firefoxPasteRouteP50.contains(refineMilliseconds))
        state.counters["x_firefox_paste_route_p50"] = p50 / firefoxPasteRouteP50.at(refineMilliseconds);
}

// Each browser's bare paste, then the dictations into the same browser with the refinement at once, 50 ms
// and 800 ms after the transcript; Firefox first, whose paste route Chromium's rows are compared with.
// Chromium's last rows dictate over a stale selection of its own.
BENCHMARK(BM_BareBrowserPaste)
    ->Arg(int(TestSupport::BrowserProcess::Kind::firefox))
    ->UseManualTime()
    ->Iterations(dictations)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BrowserDictation)
    ->Args({int(TestSupport::BrowserProcess::Kind::firefox), 0, 0})
    ->Args({int(TestSupport::BrowserProcess::Kind::firefox), 50, 0})
    ->Args({int(TestSupport::BrowserProcess::Kind::firefox), 800, 0})
    ->UseManualTime()
    ->Iterations(dictations)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BareBrowserPaste)
    ->Arg(int(TestSupport::BrowserProcess::Kind::chromium))
    ->UseManualTime()
    ->Iterations(dictations)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BrowserDictation)
    ->Args({int(TestSupport::BrowserProcess::Kind::chromium), 0, 0})
    ->Args({int(TestSupport::BrowserProcess::Kind::chromium), 50, 0})
    ->Args({int(TestSupport::BrowserProcess::Kind::chromium), 800, 0})
    ->Args({int(TestSupport::BrowserProcess::Kind::chromium), 50, 1})
    ->Args({int(TestSupport::BrowserProcess::Kind::chromium), 800, 1})
    ->UseManualTime()
    ->Iterations(dictations)
    ->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
#ifdef ORVO_RELEASE_BUILD
    std::fputs(
        "bench_HelperDictation: the helper of this build ignores the service-origin override and cannot "
        "reach the stand-ins; build it with the bench preset to run it\n",
        stderr);
    return 0;
#endif
    // The benchmark's own clipboard and windows stay off the helper's display.
    const auto application = startDesktopBenchmark(argc, argv, "offscreen");
    Bench shared;
    if (!shared.start()) {
        std::fprintf(stderr, "bench_HelperDictation: %s\n", qPrintable(shared.failure));
        return 1;
    }
    bench = &shared;
    // The first insertion prepares the window's accessibility; it is not what a dictation pays.
    shared.field->clearField();
    shared.field->insert([&shared] { return shared.field->atspiInsertion(); });
    const int status = runBenchmarks(argc, argv);
    browser.reset();
    bench = nullptr;
    // The helper is stopped whatever the benchmarks made of it.
    return shared.desktop.stopHelper() ? status : 1;
}
