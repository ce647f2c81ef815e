// One refine exchange through RefineClient (token provider, the resolver's cached answer, request building,
// the exchange, status check and decoding) beside a bare QNetworkAccessManager POST of the same body to
// the same loopback route, both against the stand-in back end. The client should stay within 1.3x.
#include <CommonAuth/AuthClient.h>
#include <CommonAuth/RefineClient.h>
#include <CommonAuth/ResponseDetailCapabilityResolver.h>
#include <TestSupport/Await.h>
#include <TestSupport/StandInBackEnd.h>

#include <QEventLoop>
#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>

#include <benchmark/benchmark.h>

using namespace CommonAuth;

namespace {

const QString refineRoute = QStringLiteral("llm-proxy/v1/refine");

struct Fixture {
    TestSupport::StandInBackEnd backEnd;
    QNetworkAccessManager network;
    std::unique_ptr<AuthClient> authClient;
    std::unique_ptr<ResponseDetailCapabilityResolver> resolver;
    std::unique_ptr<RefineClient> client;
    DictationRefineRequest request;

    Fixture() {
        backEnd.setHandler("POST", refineRoute, [](const auto&) {
            return TestSupport::StandInReply::json(
                200, QJsonObject{{"refined_text", "Hello, world. This is a refined sentence."},
                                 {"model_used", "refine-model"},
                                 {"usage", QJsonObject{{"prompt_tokens", 120}, {"completion_tokens", 12}}}});
        });
        backEnd.setHandler("GET", QStringLiteral("llm-proxy/v1/capabilities"), [](const auto&) {
            return TestSupport::StandInReply::json(
                200, QJsonObject{
                         {"schema", 1},
                         {"capabilities", QJsonArray{ResponseDetailCapabilityResolver::minimalCapability}}});
        });
        authClient = std::make_unique<AuthClient>(
            std::make_shared<TokenStorage>(CommonSettings::KeychainManager(
                QStringLiteral("org.orvokeyboard.bench"), QStringLiteral("bench"))),
            PowSolver(10), network);
        resolver = std::make_unique<ResponseDetailCapabilityResolver>(
            network, ResponseDetailCapabilityResolver::Options{});
        client = std::make_unique<RefineClient>(*authClient, network, *resolver);
        client->configure(backEnd.baseUrl());
        client->configure([]() -> QCoro::Task<QString> { co_return QStringLiteral("bench-token"); });
        request.transcription = QStringLiteral("hello world this is a sentence that needs some punctuation");
        request.mode = QStringLiteral("direct");
        request.clientVersion = QStringLiteral("1.0.0");
        // Warms the resolver's cache and the connection.
        TestSupport::await(client->refine(request));
    }
};

Fixture& fixture() {
    static Fixture instance;
    return instance;
}

void BM_RefineClientExchange(benchmark::State& state) {
    auto& f = fixture();
    for (auto _ : state) {
        auto response = TestSupport::await(f.client->refine(f.request));
        benchmark::DoNotOptimize(response.refinedText);
    }
}
BENCHMARK(BM_RefineClientExchange)->Unit(benchmark::kMicrosecond);

void BM_BareNetworkPost(benchmark::State& state) {
    auto& f = fixture();
    QJsonObject object = f.request.toJson();
    object.insert(QStringLiteral("response_detail"), QStringLiteral("minimal"));
    const QByteArray body = QJsonDocument(object).toJson(QJsonDocument::Compact);
    QNetworkRequest request(appendingPath(f.backEnd.baseUrl(), refineRoute));
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    request.setRawHeader("Authorization", "Bearer bench-token");
    for (auto _ : state) {
        std::unique_ptr<QNetworkReply> reply(f.network.post(request, body));
        QEventLoop loop;
        QObject::connect(reply.get(), &QNetworkReply::finished, &loop, &QEventLoop::quit);
        loop.exec();
        const QByteArray answer = reply->readAll();
        benchmark::DoNotOptimize(answer);
    }
}
BENCHMARK(BM_BareNetworkPost)->Unit(benchmark::kMicrosecond);

} // namespace
