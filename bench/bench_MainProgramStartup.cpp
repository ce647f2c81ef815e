// The main program's live runtime at start-up over a store of 10,000 history records: the field key, the
// first open under the schema-upgrade lock, the statistics, the account and service clients, the
// personal-data and package sync and the updater, beside the first open of the same store alone (the
// reference; "x_store" is the runtime's mean over the store's). Runs beside a private keyring and session
// bus, in a scratch home folder.

#include "BenchIdentity.h"
#include "BenchmarkRun.h"
#include "LegacyStoreFixture.h"
#include "TestServices.h"

#include <CommonAuth/AuthClient.h>
#include <CommonKit/WorkerThread.h>
#include <Shared/Config/AppConfig.h>
#include <Shared/Database/DatabaseMigrator.h>
#include <Shared/Database/LinuxDatabaseUpgradeCoordinator.h>
#include <Shared/Services/PersonalDataSync/PersonalDataSyncCoordinator.h>
#include <Shared/Services/ServiceClientWiring.h>
#include <Shared/Support/ProgramLogging.h>

#include <QApplication>
#include <QCoroTask>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QThreadPool>

#include <MainApp/App/LinuxRuntimeEnvironment.h>
#include <benchmark/benchmark.h>

using namespace OrvoKeyboard;

namespace {

constexpr int records = 10'000;
double storeMean = 0;

// The store at the standard place, migrated once to the current schema with the upgrade marker set.
bool prepareStore() {
    const QString personal = AppConfig::sharedDatabaseURL();
    if (QFile::exists(personal))
        return true;
    LegacyStoreFixture::write(personal, 1, records);
    const auto defaults = AppConfig::sharedDefaults();
    defaults->set(qint64(1), DatabaseMigrator::schemaVersionKey);
    defaults->set(true, QStringLiteral("dbMigratedToAppGroup"));
    return LinuxDatabaseUpgradeCoordinator::openSharedStore(LinuxDatabaseUpgradeRole::mainApplication) !=
               nullptr &&
           DatabaseMigrator::persistedSchemaVersion() == 7;
}

std::optional<LinuxRuntimeEnvironment> buildRuntime() {
    std::optional<LinuxRuntimeEnvironment> runtime;
    bool done = false;
    QEventLoop loop;
    auto build = [&]() -> QCoro::Task<> {
        runtime = co_await LinuxRuntimeEnvironment::makeLive(nullptr);
        done = true;
        loop.quit();
    }();
    if (!done)
        loop.exec();
    return runtime;
}

// What a start left running in the background (the statistics' preparation, the history's maintenance,
// the anonymous credential's removal that the authentication client queues on the keyring's thread)
// ends before the next start, as it would before the program were started again.
void settleBackgroundWork() {
    for (;;) {
        QCoreApplication::processEvents();
        if (QThreadPool::globalInstance()->activeThreadCount() == 0 &&
            CommonKit::blockingWorkPool().activeThreadCount() == 0)
            break;
        QThreadPool::globalInstance()->waitForDone(10);
        CommonKit::blockingWorkPool().waitForDone(10);
    }
    // Keyring calls run one after another on one thread: a question asked now is answered only once
    // everything queued before it has run.
    ServiceClientWiring::sharedKeychain().exists(QStringLiteral("bench.settled"));
}

// `once` timed for each iteration; `after` runs once the clock has stopped.
double timed(benchmark::State& state, const std::function<bool()>& once,
             const std::function<void()>& after = {}) {
    double total = 0;
    for (auto _ : state) {
        QElapsedTimer clock;
        clock.start();
        const bool built = once();
        const double seconds = double(clock.nsecsElapsed()) / 1e9;
        state.SetIterationTime(seconds);
        total += seconds;
        if (!built) {
            state.SkipWithError("the store did not open");
            break;
        }
        if (after)
            after();
    }
    return state.iterations() ? total / double(state.iterations()) : 0;
}

void BM_OpenSharedStore(benchmark::State& state) {
    if (!prepareStore()) {
        state.SkipWithError("the store could not be prepared");
        return;
    }
    storeMean = timed(state, [] {
        return LinuxDatabaseUpgradeCoordinator::openSharedStore(LinuxDatabaseUpgradeRole::mainApplication) !=
               nullptr;
    });
}
BENCHMARK(BM_OpenSharedStore)->UseManualTime()->Iterations(10)->Unit(benchmark::kMillisecond);

// One start of the live runtime and its end.
bool buildAndEndRuntime() {
    std::optional<LinuxRuntimeEnvironment> runtime = buildRuntime();
    const bool built = runtime.has_value();
    // The next start begins from nothing running.
    CommonAuth::AuthClient::shared().stopPeriodicRefresh();
    PersonalDataSyncCoordinator::setShared(nullptr);
    runtime.reset();
    QCoreApplication::processEvents();
    return built;
}

void BM_LiveRuntime(benchmark::State& state) {
    // Both sides are timed warm: the store's first open in this process ran in prepareStore(), and the
    // runtime's first start (the keyring's session, the services' one-time set-up) runs here.
    if (!prepareStore() || !buildAndEndRuntime()) {
        state.SkipWithError("the store could not be prepared");
        return;
    }
    settleBackgroundWork();
    const double mean = timed(state, buildAndEndRuntime, settleBackgroundWork);
    if (storeMean > 0)
        state.counters["x_store"] = mean / storeMean;
}
BENCHMARK(BM_LiveRuntime)->UseManualTime()->Iterations(10)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    // The field key and the account need a keyring; the benchmark gets its own, and its own home folder.
    runInsideTestServices(argc, argv);
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    useBenchIdentity(
        QStringLiteral("org.orvokeyboard.bench.startup"),
        {{QStringLiteral("OrvoAPIOrigin"), QStringLiteral("http://127.0.0.1:9")},
         {QStringLiteral("OrvoAPIEdgeOrigin"), QStringLiteral("http://127.0.0.1:9")},
         {QStringLiteral("OrvoAcceleratedAPIOrigin"), QStringLiteral("http://127.0.0.1:9")},
         {QStringLiteral("OrvoAcceleratedAPIEdgeOrigin"), QStringLiteral("http://127.0.0.1:9")}});
    // Logging as the program sets it up before its runtime: warnings and above.
    ProgramLogging::configure();
    return runBenchmarks(argc, argv);
}
