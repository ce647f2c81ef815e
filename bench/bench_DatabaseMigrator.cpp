// Store start-up and history reads at realistic sizes: opening and migrating a schema-1 store with 10,000
// history records (field encryption, metadata minimisation, dictionary steps), beside the bare rewrite of
// the same rows (SQLite and AES-256-GCM, one transaction, no model layer), and fetching the newest 50 of
// 100,000 records. Runs beside a private keyring and session bus, in a scratch home folder.

#include "BenchIdentity.h"
#include "BenchmarkRun.h"
#include "LegacyStoreFixture.h"
#include "TestServices.h"

#include <Shared/Config/AppConfig.h>
#include <Shared/Database/DatabaseMigrator.h>
#include <Shared/Models/TranscriptionRecord.h>
#include <Shared/Persistence/ModelContext.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <functional>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <sqlite3.h>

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

QString pristineSchema1Store(int records) {
    const QString pristine = scratch() + QStringLiteral("/schema1-%1.sqlite").arg(records);
    if (!QFile::exists(pristine))
        LegacyStoreFixture::write(pristine, 1, records);
    return pristine;
}

// A fresh copy of the schema-1 store in a folder of its own.
QString copyOfSchema1Store(int records, int run) {
    const QString folder = scratch() + QStringLiteral("/run-%1").arg(run);
    QDir().mkpath(folder);
    const QString personal = folder + QStringLiteral("/OrvoKeyboard.sqlite");
    QFile::copy(pristineSchema1Store(records), personal);
    return personal;
}

// The mean time of the bare rewrite, for the migration's ratio.
double bareRewriteSeconds = 0;

// "enc1:" and the Base64 of nonce, AES-256-GCM ciphertext and tag, as the store keeps a sealed field.
QByteArray sealed(const unsigned char* key, const unsigned char* plain, int length) {
    QByteArray box(12 + length + 16, Qt::Uninitialized);
    auto* bytes = reinterpret_cast<unsigned char*>(box.data());
    EVP_CIPHER_CTX* cipher = EVP_CIPHER_CTX_new();
    int written = 0;
    RAND_bytes(bytes, 12);
    EVP_EncryptInit_ex(cipher, EVP_aes_256_gcm(), nullptr, key, bytes);
    EVP_EncryptUpdate(cipher, bytes + 12, &written, plain, length);
    EVP_EncryptFinal_ex(cipher, bytes + 12 + written, &written);
    EVP_CIPHER_CTX_ctrl(cipher, EVP_CTRL_GCM_GET_TAG, 16, bytes + 12 + length);
    EVP_CIPHER_CTX_free(cipher);
    return "enc1:" + box.toBase64();
}

// What the migration does to the rows at least, with nothing around it: the two new columns, then in one
// transaction every record's transcript and four labels sealed, the refined text, recording mode and
// translation target written and the legacy blobs dropped (the blobs' contents are not parsed).
bool rewriteBare(const QString& path) {
    sqlite3* db = nullptr;
    if (sqlite3_open(QFile::encodeName(path).constData(), &db) != SQLITE_OK)
        return false;
    unsigned char key[32];
    RAND_bytes(key, sizeof key);
    bool ok = sqlite3_exec(db,
                           "ALTER TABLE ZTRANSCRIPTIONRECORD ADD COLUMN ZRECORDINGMODE VARCHAR;"
                           "ALTER TABLE ZTRANSCRIPTIONRECORD ADD COLUMN ZTARGETTRANSLATIONLANGUAGE VARCHAR;"
                           "BEGIN IMMEDIATE",
                           nullptr, nullptr, nullptr) == SQLITE_OK;
    sqlite3_stmt* read = nullptr;
    sqlite3_stmt* write = nullptr;
    ok =
        ok &&
        sqlite3_prepare_v2(db,
                           "SELECT Z_PK, ZTEXT, ZREFINEDTEXT, ZAUDIOFILENAME, ZAUDIOFILETYPE, ZASRPROVIDER, "
                           "ZREFINEMODEL FROM ZTRANSCRIPTIONRECORD",
                           -1, &read, nullptr) == SQLITE_OK &&
        sqlite3_prepare_v2(db,
                           "UPDATE ZTRANSCRIPTIONRECORD SET ZTEXT = ?, ZREFINEDTEXT = ?, ZAUDIOFILENAME = ?, "
                           "ZAUDIOFILETYPE = ?, ZASRPROVIDER = ?, ZREFINEMODEL = ?, ZRECORDINGMODE = ?, "
                           "ZTARGETTRANSLATIONLANGUAGE = NULL, ZCONTEXT = NULL, ZPROCESSINGMETA = NULL, "
                           "Z_OPT = Z_OPT + 1 WHERE Z_PK = ?",
                           -1, &write, nullptr) == SQLITE_OK;
    while (ok && sqlite3_step(read) == SQLITE_ROW) {
        for (int column = 1; column <= 6; ++column) {
            const auto* text = sqlite3_column_text(read, column);
            const int length = sqlite3_column_bytes(read, column);
            if (column == 2)
                sqlite3_bind_text(write, 2,
                                  reinterpret_cast<const char*>(text ? text : sqlite3_column_text(read, 1)),
                                  -1, SQLITE_TRANSIENT);
            else if (!text || length == 0)
                sqlite3_bind_null(write, column);
            else
                sqlite3_bind_text(write, column, sealed(key, text, length).constData(), -1, SQLITE_TRANSIENT);
        }
        sqlite3_bind_text(write, 7, "dictation", -1, SQLITE_STATIC);
        sqlite3_bind_int64(write, 8, sqlite3_column_int64(read, 0));
        ok = sqlite3_step(write) == SQLITE_DONE && sqlite3_reset(write) == SQLITE_OK;
    }
    sqlite3_finalize(read);
    sqlite3_finalize(write);
    ok = ok && sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK;
    sqlite3_close(db);
    return ok;
}

// Runs `work` on a fresh copy of the schema-1 store each iteration, timing only `work`; gives the mean time
// in seconds. `prepare` runs untimed before it; what `work` returns (nothing when it failed) is let go
// untimed.
double timeOnCopies(benchmark::State& state, const std::function<void()>& prepare,
                    const std::function<std::shared_ptr<void>(const QString&)>& work) {
    const int records = int(state.range(0));
    int run = 0;
    double total = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const QString personal = copyOfSchema1Store(records, ++run);
        prepare();
        state.ResumeTiming();
        QElapsedTimer clock;
        clock.start();
        std::shared_ptr<void> result = work(personal);
        total += double(clock.nsecsElapsed()) / 1e9;
        state.PauseTiming();
        if (!result)
            state.SkipWithError("the store was not rewritten");
        result.reset();
        QFileInfo(personal).dir().removeRecursively();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * records);
    return total / double(state.iterations());
}

void BM_BareRewriteSchema1Rows(benchmark::State& state) {
    bareRewriteSeconds = timeOnCopies(
        state, [] {},
        [](const QString& personal) { return rewriteBare(personal) ? std::make_shared<bool>() : nullptr; });
}
BENCHMARK(BM_BareRewriteSchema1Rows)->Arg(10000)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_OpenAndMigrateSchema1Store(benchmark::State& state) {
    const double seconds =
        timeOnCopies(state, resetMigrationState, [](const QString& personal) -> std::shared_ptr<void> {
            auto container = DatabaseMigrator::createModelContainer(
                personal, QFileInfo(personal).path() + QStringLiteral("/PackageCache.sqlite"));
            DatabaseMigrator::runSchemaMigrations(container, personal);
            if (DatabaseMigrator::persistedSchemaVersion() != 7)
                return nullptr;
            return container;
        });
    if (bareRewriteSeconds > 0)
        state.counters["x_bare"] = seconds / bareRewriteSeconds;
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
    useBenchIdentity(QStringLiteral("org.orvokeyboard.bench"));
    return runBenchmarks(argc, argv);
}
