#pragma once

#include "BenchmarkRun.h"
#include "DesktopBenchmark.h"
#include "FocusedFieldParts.h"

#include <CommonKit/LogKit.h>

#include <QCoreApplication>
#include <QCoroTask>
#include <QGuiApplication>

#include <benchmark/benchmark.h>
#include <chrono>
#include <functional>
#include <optional>
#include <utility>

// Insertions of a finished dictation (500 characters unless told) into the single-line field of the fields
// window, a real Qt text field of another process, each timed from the call until the field reports the
// whole text.
class FieldInsertionBench {
public:
    // One way of inserting `text`; false when it failed.
    using Insertion = std::function<QCoro::Task<bool>()>;

    // 500 characters into a fields window of its own.
    FieldInsertionBench() { parts.window.waitUntilReady(); }
    // `text` into a fields window that the caller started and keeps.
    FieldInsertionBench(TestSupport::FieldsWindowProcess& window, QString text)
        : text(std::move(text))
        , parts(window) {}

    bool clearField() { return parts.window.send("focus single") && parts.window.set("single", QString()); }

    // Seconds from the call until the field holds the text; nothing when it did not arrive.
    std::optional<double> insert(const Insertion& how) {
        using Clock = std::chrono::steady_clock;
        const Clock::time_point start = Clock::now();
        if (!QCoro::waitFor(how()) ||
            !runEventsUntil([this] { return parts.window.text("single") == text; }, std::chrono::seconds(30)))
            return std::nullopt;
        return std::chrono::duration<double>(Clock::now() - start).count();
    }

    // Times `how` into a cleared field at every iteration; the mean seconds per insertion.
    double run(benchmark::State& state, const Insertion& how) {
        double total = 0;
        for (auto _ : state) {
            state.PauseTiming();
            if (!clearField()) {
                state.SkipWithError("the field could not be cleared");
                return 0;
            }
            state.ResumeTiming();
            const std::optional<double> seconds = insert(how);
            if (!seconds) {
                state.SkipWithError("the text did not arrive");
                return 0;
            }
            state.SetIterationTime(*seconds);
            total += *seconds;
        }
        state.SetItemsProcessed(state.iterations() * text.size());
        return total / double(state.iterations());
    }

    // The bare AT-SPI insertion at the caret, read back.
    QCoro::Task<bool> atspiInsertion() {
        co_return bool(co_await parts.inserter->insertTextViaAXReturningElement(text));
    }

    // By default 500 characters of a dictation, accents included, on one line for the single-line field.
    QString text = [] {
        const QString sentence = QStringLiteral("Le café du matin est prêt, and the report goes out today. ");
        QString dictation;
        while (dictation.size() < 500)
            dictation += sentence;
        return dictation.left(500);
    }();
    OrvoKeyboardHelper::Testing::FocusedFieldParts parts;
};

// Runs the registered benchmarks against a `Bench` (a FieldInsertionBench) that `bench` points to meanwhile.
// Keys, focus and the clipboard are display-wide: the benchmarks get a display, a bus with the
// accessibility bus and a home folder of their own.
template <typename Bench>
int runFieldInsertionBenchmarks(int argc, char** argv, Bench*& bench) {
    const auto application = startDesktopBenchmark(argc, argv);
    Bench shared;
    bench = &shared;
    // The first insertion prepares the window's accessibility; it is not what a dictation pays.
    shared.clearField();
    shared.insert([&shared] { return shared.atspiInsertion(); });
    const int status = runBenchmarks(argc, argv);
    bench = nullptr;
    return status;
}
