// Store start-up and history reads at realistic sizes: opening and migrating a schema-1 store with 10,000
// history records (field encryption, metadata minimisation, dictionary steps), and fetching the newest 50
// of 100,000 records. Runs beside a private keyring and session bus, in a scratch home folder.

#include "LegacyStoreFixture.h"
#include "TestServices.h"

#include <CommonKit/BundleInfo.h>
#include <Shared/Config/AppConfig.h>
#include <Shared/Database/DatabaseMigrator.h>
#include <Shared/Models/TranscriptionRecord.h>
#include <Shared/Persistence/ModelContext.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

using namespace OrvoKeyboard;

namespace {

QString scratch() {
    static QTemporaryDir folder;
    return folder.path();
}

void resetMigrationState() {
    const auto defaults = AppConfig::sharedDefaults();
    defaults->set(qint64(1), DatabaseMigrator::schemaVersionKey);
    defaults->set(true, QStringLiteral("dbMigratedToAppGroup"));
}

void BM_OpenAndMigrateSchema1Store(benchmark::State& state) {
    const int records = int(state.range(0));
    const QString pristine = scratch() + QStringLiteral("/schema1-%1.sqlite").arg(records);
    if (!QFile::exists(pristine))
        LegacyStoreFixture::write(pristine, 1, records);
    int run = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const QString folder = scratch() + QStringLiteral("/run-%1").arg(++run);
        QDir().mkpath(folder);
        const QString personal = folder + QStringLiteral("/OrvoKeyboard.sqlite");
        QFile::copy(pristine, personal);
        resetMigrationState();
        state.ResumeTiming();

        auto container =
            DatabaseMigrator::createModelContainer(personal, folder + QStringLiteral("/PackageCache.sqlite"));
        DatabaseMigrator::runSchemaMigrations(container, personal);
        benchmark::DoNotOptimize(container);

        state.PauseTiming();
        if (DatabaseMigrator::persistedSchemaVersion() != 7)
            state.SkipWithError("the migration did not complete");
        container.reset();
        QDir(folder).removeRecursively();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * records);
}
BENCHMARK(BM_OpenAndMigrateSchema1Store)->Arg(10000)->Unit(benchmark::kMillisecond)->Iterations(3);

std::shared_ptr<ModelContainer> historyOf(int records) {
    const QString folder = scratch() + QStringLiteral("/history-%1").arg(records);
    const QString personal = folder + QStringLiteral("/OrvoKeyboard.sqlite");
    const bool exists = QFile::exists(personal);
    auto container =
        DatabaseMigrator::openFullContainer(personal, folder + QStringLiteral("/PackageCache.sqlite"));
    if (exists)
        return container;
    ModelContext context(container);
    const QDateTime start = QDateTime::currentDateTimeUtc().addDays(-365);
    for (int i = 0; i < records; ++i) {
        auto record = std::make_shared<TranscriptionRecord>(
            QUuid::createUuid(), QStringLiteral("enc1:placeholder transcript %1").arg(i),
            QStringLiteral("Refined %1").arg(i), QStringLiteral("Direct"), QStringLiteral("en"), 4.2,
            QStringLiteral("dictation"), std::nullopt);
        record->createdAt = start.addSecs(i * 60);
        context.insert(record);
        if (i % 5000 == 4999)
            context.save();
    }
    context.save();
    return container;
}

void BM_FetchNewest50(benchmark::State& state) {
    const auto container = historyOf(int(state.range(0)));
    ModelContext context(container);
    FetchDescriptor<TranscriptionRecord> newest;
    newest.sortBy = {{QStringLiteral("createdAt"), false}};
    newest.fetchLimit = 50;
    for (auto _ : state) {
        auto page = context.fetch(newest);
        if (page.size() != 50)
            state.SkipWithError("fewer than 50 records");
        benchmark::DoNotOptimize(page);
    }
}
BENCHMARK(BM_FetchNewest50)->Arg(100000)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv) {
    // Field encryption needs a keyring; the benchmark gets its own, and its own home folder.
    runInsideTestServices(argc, argv);
    QCoreApplication app(argc, argv);
    CommonKit::BundleInfo::setMain(
        {QStringLiteral("org.orvokeyboard.bench"),
         QStringLiteral("1.0.0"),
         QStringLiteral("1"),
         {{QStringLiteral("KeychainAccessGroup"), QStringLiteral("org.orvokeyboard.bench")}}});
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
