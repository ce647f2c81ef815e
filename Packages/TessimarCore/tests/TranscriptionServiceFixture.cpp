#include "TranscriptionServiceFixture.h"

#include <CommonAuth/ASRClient.h>
#include <CommonAuth/RegionDetectionClient.h>
#include <CommonAuth/TempOSSClient.h>
#include <CommonLLM/LLMClient.h>
#include <CommonLLM/ProxyProvider.h>
#include <TessimarCore/Models/StreamingASROption.h>
#include <TestSupport/Await.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QJsonObject>
#include <QMetaEnum>
#include <QTest>

using namespace TessimarCore;
using TestSupport::StandInSpeechService;
using Action = StandInSpeechService::Action;

QCoro::Task<bool> FakeRecorder::requestPermission() {
    ++permissionRequests;
    if (auto gate = permissionGate)
        co_await CommonKit::awaitCompletion(gate);
    co_return permissionAnswer;
}

QCoro::Task<> FakeRecorder::startStreaming(bool) {
    ++startCount;
    if (auto gate = startGate)
        co_await CommonKit::awaitCompletion(gate);
    if (startFailure)
        throw *startFailure;
    captured.clear();
    if (offersChunkStream)
        stream = std::make_shared<ChunkStream>();
}

void FakeRecorder::cancelStreaming() {
    ++cancelCount;
    if (auto running = std::exchange(stream, nullptr))
        running->finish();
}

QByteArray FakeRecorder::stopStreaming() {
    ++stopCount;
    if (auto running = std::exchange(stream, nullptr))
        running->finish();
    return captured;
}

void FakeRecorder::deliverChunks(int count) {
    for (int i = 0; i < count; ++i) {
        const QByteArray chunk = voicedChunk(chunksDelivered++);
        captured += chunk;
        stream->send(chunk);
    }
}

void FakeRecorder::deliverSamples(int samples) {
    const QByteArray chunk = voicedChunk(chunksDelivered++).left(samples * 2);
    captured += chunk;
    stream->send(chunk);
}

ServiceHarness::ServiceHarness() {
    StreamingASROption::setBaseURLOverrideProvider(
        [url = speech.baseUrl()] { return std::optional<QUrl>(url); });
    // Every connect asks this token first, so a gate holds the connect before its socket exists.
    CommonAuth::ASRClient::shared().configure([this]() -> QCoro::Task<QString> {
        const auto failures = tokenFailures;
        if (auto gate = connectGate)
            co_await CommonKit::awaitCompletion(gate);
        if (*failures > 0) {
            --*failures;
            throw std::runtime_error("no token");
        }
        co_return QStringLiteral("token-1");
    });
    storage.servePresign(speech.backEnd(), presignRoute);
    // An upload's region detection stays on the loopback too.
    speech.backEnd().setHandler("GET", "region", [](const auto&) {
        return TestSupport::StandInReply::json(200, QJsonObject{{"country_code", "US"}});
    });
    auto& region = CommonAuth::RegionDetectionClient::shared();
    region.setCustomBaseURLProvider([url = speech.backEnd().baseUrl()] { return std::optional<QUrl>(url); });
    const QUrl ping = speech.backEnd().baseUrl().resolved(QUrl(QStringLiteral("ping")));
    region.setEndpoints({{CommonAuth::StorageRegion::cn, ping}, {CommonAuth::StorageRegion::global, ping}});
    auto& uploads = CommonAuth::TempOSSClient::shared();
    uploads.configure(speech.backEnd().baseUrl());
    uploads.configure([]() -> QCoro::Task<QString> { co_return QStringLiteral("token-1"); });
    CommonLLM::LLMClient::shared().registerAndActivate(
        CommonLLM::ProxyProvider::create(CommonLLM::ProxyProviderConfiguration::fixed(
            llmBackEnd.baseUrl(), std::nullopt,
            []() -> QCoro::Task<QString> { co_return QStringLiteral("token-1"); }, std::nullopt, std::nullopt,
            std::nullopt, {}, CommonLLM::RoutingStrategy::balanced, 300, nullptr)));
    m_service = std::make_unique<LLMTranscriptionService>(CommonLLM::LLMClient::shared(), recorder, [this] {
        auto client = std::make_shared<StreamingASRClient>(nullptr);
        clients.append(client.get());
        return std::shared_ptr<TranscriptionStreamingClient>(client);
    });
    QObject::connect(m_service.get(), &LLMTranscriptionService::propertyDidChange,
                     [notifications = m_notifications](LLMTranscriptionService::Property property) {
                         notifications->append(propertyName(property));
                     });
}

ServiceHarness::~ServiceHarness() {
    if (m_service)
        m_service->cancelTranscription();
    m_service.reset();
    // A prefetch or a prewarm still in flight would outlive the stand-ins.
    waitUntil([] {
        return !CommonAuth::TempOSSClient::shared().presignedURLCache().inFlightScope() &&
               !CommonAuth::RegionDetectionClient::shared().isDetecting();
    });
    StreamingASROption::setBaseURLOverrideProvider({});
    CommonLLM::LLMClient::shared().unregister(CommonLLM::ProviderType::proxy);
    CommonAuth::ASRClient::shared().configure(CommonAuth::TokenProvider());
    settlePendingWork();
}

void ServiceHarness::scriptReadySession() {
    speech.on("session.create", {Action::send(StandInSpeechService::ready("sess-1", true))});
}

QCoro::Task<> ServiceHarness::start(RecordingAttemptID attempt) {
    co_await m_service->startTranscription(attempt, {});
}

QString propertyName(LLMTranscriptionService::Property property) {
    return QString::fromLatin1(
        QMetaEnum::fromType<LLMTranscriptionService::Property>().valueToKey(int(property)));
}

StreamingRefineConfig dictationConfig(bool allowsEarlyRaw) {
    StreamingRefineConfig config;
    config.kind = QStringLiteral("dictation");
    config.mode = QStringLiteral("direct");
    config.allowsEarlyRaw = allowsEarlyRaw;
    return config;
}

bool waitUntil(const std::function<bool()>& condition, std::chrono::milliseconds limit) {
    QDeadlineTimer deadline(limit);
    while (!condition()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QTest::qWait(5);
    }
    return true;
}

namespace {
QCoro::Task<> settleInto(QCoro::Task<> task, std::shared_ptr<BackgroundTask> probe) {
    try {
        co_await task;
    } catch (...) {
        probe->error = std::current_exception();
    }
    probe->done = true;
}
} // namespace

std::shared_ptr<BackgroundTask> runInBackground(QCoro::Task<> task) {
    auto probe = std::make_shared<BackgroundTask>();
    settleInto(std::move(task), probe);
    return probe;
}

QList<TranscriptionEvent> bufferedEvents(const LLMTranscriptionService::EventStream& stream) {
    QList<TranscriptionEvent> events;
    while (stream->bufferedCount() > 0) {
        if (auto event = TestSupport::await(stream->next()))
            events.append(*event);
    }
    return events;
}
