// A refine-only retry of one failed history record (the claim under the statistics lock, the refine
// exchange, the output check and formatting, the record's writes and its save) beside a bare RefineClient
// exchange of the same body, both against the refine stand-in on 127.0.0.1. The retry reports its mean
// wall time as a ratio of the bare exchange's, measured first in the same run ("x_bare"; the goal is 2x).
// Each retry starts right after the untimed save that fails the record again, and a thread that has
// just waited for the disk runs its next work slower; so the retry also reports its ratio to bare
// exchanges that start after the same untimed save ("x_bare_after_save").
#include "BenchIdentity.h"
#include "BenchmarkRun.h"
#include "TestServices.h"

#include <CommonAuth/AuthClient.h>
#include <CommonAuth/RefineClient.h>
#include <CommonAuth/ResponseDetailCapabilityResolver.h>
#include <CommonKit/LogKit.h>
#include <Shared/Database/DatabaseMigrator.h>
#include <Shared/Models/TranscriptionRecord.h>
#include <Shared/Persistence/ModelContext.h>
#include <TestSupport/Await.h>
#include <TestSupport/StandInBackEnd.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QTemporaryDir>

#include <Services/RefineRetryHelper.h>
#include <Services/RefineRetrySteps.h>
#include <benchmark/benchmark.h>

using namespace OrvoKeyboardHelper;
using OrvoKeyboard::ModelContext;
using OrvoKeyboard::TranscriptionRecord;

namespace {

const QString refineRoute = QStringLiteral("llm-proxy/v1/refine");
const QString transcript = QStringLiteral("hello world this is a sentence that needs some punctuation");

struct Fixture {
    TestSupport::StandInBackEnd backEnd;
    QNetworkAccessManager network;
    std::unique_ptr<CommonAuth::AuthClient> authClient;
    std::unique_ptr<CommonAuth::ResponseDetailCapabilityResolver> resolver;
    std::unique_ptr<CommonAuth::RefineClient> client;
    QTemporaryDir folder;
    std::shared_ptr<OrvoKeyboard::ModelContainer> container;
    std::shared_ptr<ModelContext> context;
    std::shared_ptr<TranscriptionRecord> record;
    RefineRetryHelper::Services services;

    Fixture() {
        backEnd.setHandler("POST", refineRoute, [](const auto&) {
            return TestSupport::StandInReply::json(
                200,
                QJsonObject{{"refined_text", "Hello, world. This is a sentence that needs some punctuation."},
                            {"model_used", "refine-model"}});
        });
        backEnd.setHandler("GET", QStringLiteral("llm-proxy/v1/capabilities"), [](const auto&) {
            return TestSupport::StandInReply::json(
                200,
                QJsonObject{{"schema", 1},
                            {"capabilities",
                             QJsonArray{CommonAuth::ResponseDetailCapabilityResolver::minimalCapability}}});
        });
        authClient = std::make_unique<CommonAuth::AuthClient>(
            std::make_shared<CommonAuth::TokenStorage>(CommonSettings::KeychainManager(
                QStringLiteral("org.orvokeyboard.bench"), QStringLiteral("bench"))),
            CommonAuth::PowSolver(10), network);
        resolver = std::make_unique<CommonAuth::ResponseDetailCapabilityResolver>(
            network, CommonAuth::ResponseDetailCapabilityResolver::Options{});
        client = std::make_unique<CommonAuth::RefineClient>(*authClient, network, *resolver);
        client->configure(backEnd.baseUrl());
        client->configure([]() -> QCoro::Task<QString> { co_return QStringLiteral("bench-token"); });

        container = OrvoKeyboard::DatabaseMigrator::openFullContainer(
            folder.filePath(QStringLiteral("personal.sqlite")),
            folder.filePath(QStringLiteral("cache.sqlite")));
        context = std::make_shared<ModelContext>(container);
        auto stored = std::make_shared<TranscriptionRecord>(QUuid::createUuid(), transcript, std::nullopt,
                                                            QStringLiteral("Direct"), QStringLiteral("en"),
                                                            4.0, QStringLiteral("dictation"), std::nullopt);
        stored->setEncryptedText(transcript);
        context->insert(stored);
        context->save();
        record = stored;
        CommonAuth::RefineClient* refine = client.get();
        services.refine = [refine](CommonAuth::DictationRefineRequest request) {
            return refine->refine(std::move(request));
        };
        services.statsLockURL = folder.filePath(QStringLiteral("stats-mutation.lock"));
        // Warms the resolver's cache, the connection and the field key.
        TestSupport::await(client->refine(request()));
    }

    // The body the retry sends.
    CommonAuth::DictationRefineRequest request() const {
        CommonAuth::DictationRefineRequest request;
        request.transcription = transcript;
        request.mode = QStringLiteral("direct");
        request.languageVariantPreferences =
            RefineRetrySteps::retryLanguageVariantPreferences(*record, std::nullopt);
        return request;
    }

    // The record failed again, as a retry finds it.
    void fail() {
        record->status = QStringLiteral("error");
        record->errorReason = QStringLiteral("error.network");
        context->save();
    }

    // A save of the record that writes to the disk as fail() does after a retry, leaving it failed.
    void saveAgain() {
        static qint64 count = 0;
        record->errorReason = QStringLiteral("error.network.%1").arg(++count);
        context->save();
    }

    void retry() {
        TestSupport::await(RefineRetryHelper::retry(
            record, context, HistoryRetryMode::automatic,
            [](const HistoryRetryStatsEffect&, const std::function<void()>& save) { save(); }, services));
    }
};

Fixture& fixture() {
    static Fixture instance;
    return instance;
}

// The mean wall times of the bare exchanges, for the retry's ratios.
double bareExchangeSeconds = 0;
double bareExchangeAfterSaveSeconds = 0;

void BM_BareRefineClientExchange(benchmark::State& state) {
    auto& f = fixture();
    const CommonAuth::DictationRefineRequest request = f.request();
    QElapsedTimer timer;
    timer.start();
    for (auto _ : state)
        benchmark::DoNotOptimize(TestSupport::await(f.client->refine(request)).refinedText);
    bareExchangeSeconds = timer.nsecsElapsed() / 1e9 / double(state.iterations());
}
BENCHMARK(BM_BareRefineClientExchange)->Unit(benchmark::kMicrosecond)->UseRealTime();

// The same exchange, each one started right after an untimed save as the retry is.
void BM_BareRefineClientExchangeAfterSave(benchmark::State& state) {
    auto& f = fixture();
    const CommonAuth::DictationRefineRequest request = f.request();
    qint64 nanoseconds = 0;
    for (auto _ : state) {
        state.PauseTiming();
        f.saveAgain();
        state.ResumeTiming();
        QElapsedTimer timer;
        timer.start();
        benchmark::DoNotOptimize(TestSupport::await(f.client->refine(request)).refinedText);
        nanoseconds += timer.nsecsElapsed();
    }
    bareExchangeAfterSaveSeconds = nanoseconds / 1e9 / double(state.iterations());
}
BENCHMARK(BM_BareRefineClientExchangeAfterSave)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_RefineOnlyRetry(benchmark::State& state) {
    auto& f = fixture();
    qint64 nanoseconds = 0;
    for (auto _ : state) {
        state.PauseTiming();
        f.fail();
        state.ResumeTiming();
        QElapsedTimer timer;
        timer.start();
        f.retry();
        nanoseconds += timer.nsecsElapsed();
    }
    const double retrySeconds = nanoseconds / 1e9 / double(state.iterations());
    if (bareExchangeSeconds > 0)
        state.counters["x_bare"] = retrySeconds / bareExchangeSeconds;
    if (bareExchangeAfterSaveSeconds > 0)
        state.counters["x_bare_after_save"] = retrySeconds / bareExchangeAfterSaveSeconds;
}
BENCHMARK(BM_RefineOnlyRetry)->Unit(benchmark::kMicrosecond)->UseRealTime();

} // namespace

int main(int argc, char** argv) {
    runInsideTestServices(argc, argv);
    QCoreApplication application(argc, argv);
    useBenchIdentity(QStringLiteral("org.orvokeyboard.bench.retry"));
    CommonKit::LogKit::shared().setMinimumLevel(CommonKit::LogLevel::error);
    return runBenchmarks(argc, argv);
}
