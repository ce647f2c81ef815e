// The helper's commit of a changed history record: the save under the statistics lock with the settings
// re-read around it and the lifetime fold it schedules, beside the bare save of the same change in the
// same store; and the commit of a new dictation with its counters and pending lifetime change, beside the
// bare save of such a record. Each bare save runs first; the commit after it reports its mean wall time as
// a ratio of the bare save's ("x_bare"; the goal for the new dictation is 3x). Each also reports the
// process's user and system time per iteration, worker threads included ("user_us", "sys_us").
#include "BenchmarkRun.h"
#include "ProcessorTime.h"
#include "TestServices.h"

#include <CommonKit/LogKit.h>
#include <CommonSettings/UserDefaults.h>
#include <Shared/Database/DatabaseMigrator.h>
#include <Shared/Models/TranscriptionRecord.h>
#include <Shared/Persistence/ModelContext.h>
#include <Shared/Statistics/LifetimeStatsMigrationActor.h>
#include <Shared/Statistics/LifetimeStatsPolicy.h>
#include <Shared/Statistics/LifetimeStatsReviewEvidence.h>
#include <Shared/Statistics/LifetimeStatsStore.h>
#include <Shared/Statistics/SharedHistoryStatsMutationCoordinator.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <State/MenuBarAppState.h>
#include <benchmark/benchmark.h>

using namespace OrvoKeyboard;
using OrvoKeyboardHelper::MenuBarAppState;

namespace {

// A store with one saved dictation, a settings file with counters in it, and a session over both with a
// lifetime store attached, as the helper runs once its store is prepared.
struct Bench {
    QTemporaryDir folder;
    std::shared_ptr<ModelContainer> container = DatabaseMigrator::openFullContainer(
        folder.filePath(QStringLiteral("personal.sqlite")), folder.filePath(QStringLiteral("cache.sqlite")));
    std::shared_ptr<ModelContext> context = std::make_shared<ModelContext>(container);
    std::shared_ptr<TranscriptionRecord> record = std::make_shared<TranscriptionRecord>(
        QUuid::createUuid(), QStringLiteral("a dictation of some ordinary length, twelve words or so"),
        std::nullopt, QStringLiteral("Direct"), QStringLiteral("en"), 6.5, QStringLiteral("dictation"),
        std::nullopt);
    std::unique_ptr<MenuBarAppState> session;

    Bench() {
        context->insert(record);
        context->save();
        auto defaults =
            std::make_shared<CommonSettings::UserDefaults>(folder.filePath(QStringLiteral("shared.conf")));
        defaults->set(QVariantMap{{QStringLiteral("stats.dictation.totalWordCount"), qint64(125000)},
                                  {QStringLiteral("stats.dictation.totalRecordingTime"), 73000.5}});
        MenuBarAppState::Collaborators collaborators;
        collaborators.statsDefaults = std::move(defaults);
        collaborators.statsChangedNotificationName = QStringLiteral("org.orvokeyboard.bench.statsChanged");
        collaborators.statsLockURL = folder.filePath(QStringLiteral("stats-mutation.lock"));
        collaborators.lifetimeStatsRecoveryDelays = {std::chrono::seconds(1), std::chrono::seconds(3),
                                                     std::chrono::seconds(10)};
        collaborators.quitHelper = [] {};
        session = std::make_unique<MenuBarAppState>(std::move(collaborators));
        LifetimeStatsMigrationActor(container).prepare(
            {}, folder.filePath(QStringLiteral("stats-mutation.lock")));
        session->configure(context, container,
                           std::make_shared<LifetimeStatsStore>(
                               container, std::make_shared<CommonSettings::UserDefaults>(
                                              folder.filePath(QStringLiteral("shared.conf")))));
    }

    // Every iteration really changes the record, so each one writes a row.
    void changeRecord() {
        static qint64 count = 0;
        record->wordCount = 10 + (++count % 1000);
        record->updatedAt = QDateTime::currentDateTimeUtc();
    }

    std::shared_ptr<TranscriptionRecord> newDictation() const {
        auto made = std::make_shared<TranscriptionRecord>(*record);
        made->id = QUuid::createUuid();
        context->insert(made);
        return made;
    }
};

Bench* bench = nullptr;

// The mean wall times of the bare saves, for the commits' ratios.
double bareSaveSeconds = 0;
double bareNewSaveSeconds = 0;

double meanSeconds(const benchmark::State& state, const QElapsedTimer& timer) {
    return state.iterations() ? double(timer.nsecsElapsed()) / 1e9 / double(state.iterations()) : 0;
}

void reportRatio(benchmark::State& state, const QElapsedTimer& timer, double referenceSeconds) {
    if (referenceSeconds > 0)
        state.counters["x_bare"] = meanSeconds(state, timer) / referenceSeconds;
}

// The reference: the same change saved on its own, measured first so that the commit can report its mean
// as a ratio of this one's ("x_bare").
void BM_BareSave(benchmark::State& state) {
    const ProcessorTime processor;
    QElapsedTimer timer;
    timer.start();
    for (auto _ : state) {
        bench->changeRecord();
        bench->context->save();
        QCoreApplication::processEvents();
    }
    bareSaveSeconds = meanSeconds(state, timer);
    processor.report(state);
}
BENCHMARK(BM_BareSave)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_CommitHistoryMutation(benchmark::State& state) {
    const ProcessorTime processor;
    QElapsedTimer timer;
    timer.start();
    for (auto _ : state) {
        bench->changeRecord();
        bench->session->lifetimeStatistics().commitHistoryMutation(
            bench->record, *bench->context, OrvoKeyboardHelper::LifetimeStatistics::FoldScheduling::immediate,
            [] { bench->context->save(); });
        // The fold the commit scheduled runs on the next turn of the event loop.
        QCoreApplication::processEvents();
    }
    reportRatio(state, timer, bareSaveSeconds);
    processor.report(state);
}
BENCHMARK(BM_CommitHistoryMutation)->Unit(benchmark::kMicrosecond)->UseRealTime();

// The reference: the same new record saved on its own.
void BM_BareSaveOfNewDictation(benchmark::State& state) {
    const ProcessorTime processor;
    QElapsedTimer timer;
    timer.start();
    for (auto _ : state) {
        bench->newDictation();
        bench->context->save();
    }
    bareNewSaveSeconds = meanSeconds(state, timer);
    processor.report(state);
}
BENCHMARK(BM_BareSaveOfNewDictation)->Unit(benchmark::kMicrosecond)->UseRealTime();

// A new dictation committed as the session commits it: under the lock, with its change to the counters
// and a pending lifetime change saved with it, the fold left for later.
void BM_CommitNewDictation(benchmark::State& state) {
    const auto defaults =
        std::make_shared<CommonSettings::UserDefaults>(bench->folder.filePath(QStringLiteral("shared.conf")));
    const auto policy =
        LifetimeStatsPolicy::enabled(std::make_shared<LifetimeStatsStore>(bench->container, defaults));
    const QString lock = bench->folder.filePath(QStringLiteral("stats-mutation.lock"));
    const ProcessorTime processor;
    QElapsedTimer timer;
    timer.start();
    for (auto _ : state) {
        const auto result = SharedHistoryStatsMutationCoordinator::commit(
            *defaults, lock, bench->container, *bench->context, {bench->newDictation()}, policy,
            SharedHistoryStatsMutationCoordinator::LifetimeFoldStrategy::deferred,
            [] { bench->context->save(); });
        benchmark::DoNotOptimize(result.statsChanged);
    }
    reportRatio(state, timer, bareNewSaveSeconds);
    processor.report(state);
}
BENCHMARK(BM_CommitNewDictation)->Unit(benchmark::kMicrosecond)->UseRealTime();

} // namespace

int main(int argc, char** argv) {
    // The session talks to the main program over a bus and keeps its settings in a home folder: the
    // benchmark gets both of its own.
    runInsideTestServices(argc, argv);
    QCoreApplication application(argc, argv);
    // The helper logs at warning and above.
    CommonKit::LogKit::shared().setPrivacyMode(CommonKit::LogPrivacyMode::production);
    Bench shared;
    bench = &shared;
    return runBenchmarks(argc, argv);
}
