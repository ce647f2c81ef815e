// A soak of the session's insertion of finished dictations into the focused field of another program, as a
// dictation does it (the field's context read at the start, the automatic insertion at the end), 200 times:
// 100 into the fields of a GTK 3 window, then 100 into those of the Qt fields window, its late field
// included (accessible insertions and caret moves that land 100 ms or 400 ms late), while half the
// processors are kept busy. Without a window manager the X focus does not go back and forth between two
// programs reliably, so each program has its turn. Every text must arrive exactly once: counted in the
// windows' own logs of their fields' texts, where a second insertion shows as a text held twice or one that
// comes back into a field cleared for a later dictation. Also counted: pastes, insertions left unverified,
// those trusted without a read-back and calls that waited out the messaging time-out. Not a speed benchmark:
// the figures are the counts, beside the insertion's time from the call until the field shows the text. Runs
// beside its own X display, accessibility bus and home folder; outside the tests, as it takes minutes.

#include "BenchmarkRun.h"
#include "DesktopBenchmark.h"
#include "FocusedFieldParts.h"
#include "FocusedFieldSession.h"
#include "Percentile.h"

#include <TestSupport/CapturingLog.h>

#include <QRegularExpression>
#include <QSet>

#include <Dictation/DictationContexts.h>
#include <Dictation/DictationInsertion.h>
#include <Platform/X11/PasteboardSnapshotReader.h>
#include <algorithm>
#include <atomic>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <thread>
#include <vector>

using namespace OrvoKeyboardHelper;
using TestSupport::FieldsWindowProcess;
using Level = OrvoKeyboard::AppConfig::ContextLevel;

namespace {

constexpr int dictations = 200;

// Where one dictation goes: a field of the front window, and how late the late field answers.
struct Target {
    QByteArray field;
    QByteArray late;
};

// Keeps half the processors busy until destroyed.
class Load {
public:
    Load() {
        const unsigned count = std::max(2u, std::thread::hardware_concurrency()) / 2;
        for (unsigned index = 0; index < count; ++index) {
            m_threads.emplace_back([this] {
                double value = 1;
                while (!m_stop.load(std::memory_order_relaxed))
                    value = std::sqrt(value + 1.0);
                benchmark::DoNotOptimize(value);
            });
        }
    }
    ~Load() {
        m_stop = true;
        for (std::thread& thread : m_threads)
            thread.join();
    }

private:
    std::atomic<bool> m_stop{false};
    std::vector<std::thread> m_threads;
};

// Second insertions in one field's log: a dictation's marker held twice in one text, or one back in a field
// that was cleared for a later dictation.
struct Duplicates {
    int doubled = 0;
    int intoClearedField = 0;
};

Duplicates duplicatesIn(const QStringList& changes) {
    static const QRegularExpression marker(QStringLiteral("Trial (\\d+):"));
    QSet<QString> finished;
    QSet<QString> current;
    QSet<QString> late;
    QHash<QString, int> doubled;
    for (const QString& change : changes) {
        if (change.isEmpty()) {
            finished.unite(current);
            current.clear();
            continue;
        }
        QHash<QString, int> counts;
        for (const QRegularExpressionMatch& match : marker.globalMatch(change))
            ++counts[match.captured(1)];
        for (auto count = counts.cbegin(); count != counts.cend(); ++count) {
            doubled[count.key()] = std::max(doubled.value(count.key()), count.value() - 1);
            if (finished.contains(count.key()))
                late.insert(count.key());
            current.insert(count.key());
        }
    }
    Duplicates duplicates;
    duplicates.intoClearedField = int(late.size());
    for (const int count : std::as_const(doubled))
        duplicates.doubled += count;
    return duplicates;
}

class Soak {
public:
    Soak() {
        ready = parts.waitUntilReady();
        session = Testing::focusedFieldSession(parts, parts.insertionParts(reader));
    }

    // The Qt window's turn: it comes up last, and so has the focus.
    bool startQt() {
        qt = std::make_unique<FieldsWindowProcess>();
        parts.frontWindow = qt.get();
        return qt->waitUntilReady();
    }

    // One dictation of `text` into `target` of the front window; seconds from the insertion's call until
    // the field shows the text, nothing when it did not.
    std::optional<double> dictate(const Target& target, const QString& text) {
        FieldsWindowProcess& window = parts.frontWindow ? *parts.frontWindow : gtk;
        if ((!target.late.isEmpty() && !window.send(target.late)) || !window.send("focus " + target.field) ||
            !window.set(target.field, QString()))
            return std::nullopt;
        const OrvoKeyboard::DictationContext start =
            QCoro::waitFor(parts.collector->collect(true, Level::cursor, true));
        session->dictation().start.context = start;
        session->contexts().setCurrentContext(start);
        const auto began = std::chrono::steady_clock::now();
        QCoro::waitFor(session->insertion().performAutoInsert(text));
        if (!runEventsUntil([&] { return window.text(target.field) == text; }, std::chrono::seconds(10)))
            return std::nullopt;
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
    }

    // The GTK window up, the keyboard connected and accessibility trusted.
    bool ready = false;
    FieldsWindowProcess gtk{FieldsWindowProcess::Toolkit::gtk};
    std::unique_ptr<FieldsWindowProcess> qt;
    Testing::FocusedFieldParts parts{gtk};
    PasteboardSnapshotReader reader;
    std::unique_ptr<MenuBarAppState> session;
};

Soak* soak = nullptr;

void BM_InsertionSoak(benchmark::State& state) {
    const auto log = TestSupport::CapturingLog::install();
    const std::vector<Target> gtkTargets{{"single", {}}, {"multi", {}}};
    const std::vector<Target> qtTargets{{"single", {}},
                                        {"late", "late 100 100 0"},
                                        {"multi", {}},
                                        {"late", "late 0 400 0"},
                                        {"late", "late 400 400 0"}};
    const QStringList phrases{QStringLiteral("the quick brown fox jumps over the lazy dog"),
                              QStringLiteral("le café du matin est prêt"), QStringLiteral("会议改到下午三点"),
                              QString::fromUtf16(u"ship it today \U0001F680")};
    std::vector<double> seconds;
    int missing = 0;
    for (auto _ : state) {
        const Load load;
        for (int dictation = 0; dictation < dictations; ++dictation) {
            if (dictation == dictations / 2 && !soak->startQt()) {
                state.SkipWithError("the Qt fields window did not start");
                return;
            }
            const std::vector<Target>& targets = dictation < dictations / 2 ? gtkTargets : qtTargets;
            const Target& target = targets[std::size_t(dictation) % targets.size()];
            const QString text =
                QStringLiteral("Trial %1: ").arg(dictation) + phrases.at(dictation % phrases.size());
            if (const std::optional<double> took = soak->dictate(target, text))
                seconds.push_back(*took);
            else
                ++missing;
        }
        // Late second insertions have their time to show.
        runEventsUntil([] { return false; }, std::chrono::seconds(5));
    }
    Duplicates duplicates;
    for (FieldsWindowProcess* window : {&soak->gtk, soak->qt.get()}) {
        for (const QByteArray field : {"single", "multi", "late"}) {
            const Duplicates found = duplicatesIn(window->changes(field));
            duplicates.doubled += found.doubled;
            duplicates.intoClearedField += found.intoClearedField;
        }
    }
    state.counters["dictations"] = dictations;
    state.counters["missing"] = missing;
    state.counters["duplicates"] = duplicates.doubled;
    state.counters["into_cleared_field"] = duplicates.intoClearedField;
    state.counters["pastes"] = double(log->countContaining(QStringLiteral("Paste insert started")));
    state.counters["timeouts"] = double(log->countContaining(QStringLiteral("AT-SPI call timed out")));
    state.counters["unverified"] =
        double(log->count(QStringLiteral("AX insertion returned success but verification failed")));
    // Reported done, never read back, and trusted.
    state.counters["trusted_unread"] =
        double(log->countContaining(QStringLiteral("could not be read back; trusted")));
    state.counters["insert_p50_ms"] = percentile(seconds, 0.5) * 1000;
    state.counters["insert_p95_ms"] = percentile(seconds, 0.95) * 1000;
    TestSupport::CapturingLog::uninstall();
}
BENCHMARK(BM_InsertionSoak)->Iterations(1)->Unit(benchmark::kSecond);

} // namespace

int main(int argc, char** argv) {
    const auto application = startDesktopBenchmark(argc, argv);
    Soak shared;
    if (!shared.ready) {
        std::fputs("bench_InsertionSoak: the GTK window, the keyboard or accessibility is not there\n",
                   stderr);
        return 1;
    }
    soak = &shared;
    const int status = runBenchmarks(argc, argv);
    soak = nullptr;
    return status;
}
