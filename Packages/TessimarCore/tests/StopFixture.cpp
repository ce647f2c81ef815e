#include "StopFixture.h"

#include <CommonAuth/ASRClient.h>
#include <CommonAuth/ASRRefineClient.h>
#include <CommonAuth/RegionDetectionClient.h>
#include <CommonAuth/TempOSSClient.h>
#include <CommonKit/LogKit.h>
#include <CommonLLM/LLMClient.h>
#include <CommonLLM/ProxyProvider.h>
#include <TessimarCore/Models/StreamingASROption.h>
#include <TestSupport/Await.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QTest>
#include <QThreadPool>

using namespace TessimarCore;
using namespace std::chrono;
using TestSupport::StandInSpeechService;

namespace StopTesting {

// Virtual time.

std::function<nanoseconds()> VirtualTime::clock() const {
    return [state = m_state] { return state->now; };
}

QCoro::Task<> VirtualTime::sleep(milliseconds duration, CommonKit::CancellationToken token) const {
    token.throwIfCancelled();
    auto wake = std::make_shared<CommonKit::Completion<bool>>();
    m_state->sleepers.push_back({m_state->now + duration, wake});
    const CommonKit::CancellationRegistration registration =
        token.onCancel([wake] { wake->fail(std::make_exception_ptr(CommonKit::CancelledError())); });
    co_await CommonKit::awaitCompletion(wake);
}

LLMTranscriptionService::StopTiming VirtualTime::stopTiming() const {
    LLMTranscriptionService::StopTiming timing;
    timing.monotonicNow = clock();
    timing.sleep = [time = *this](milliseconds duration, CommonKit::CancellationToken token) {
        return time.sleep(duration, std::move(token));
    };
    return timing;
}

StreamingASRClient::Timing VirtualTime::clientTiming() const {
    StreamingASRClient::Timing timing;
    timing.monotonicNow = clock();
    return timing;
}

void VirtualTime::advance(milliseconds by, milliseconds step) {
    for (milliseconds moved{0}; moved < by; moved += step) {
        (void)QTest::qWaitFor([] { return QThreadPool::globalInstance()->activeThreadCount() == 0; }, 120000);
        m_state->now += std::min(step, by - moved);
        auto& sleepers = m_state->sleepers;
        for (auto it = sleepers.begin(); it != sleepers.end();) {
            if (it->deadline <= m_state->now || it->wake->isSettled()) {
                it->wake->resolve(true);
                it = sleepers.erase(it);
            } else {
                ++it;
            }
        }
        settlePendingWork();
        QTest::qWait(2);
    }
}

// The harness.

StopHarness::StopHarness(LLMTranscriptionService::StreamingClientFactory factory,
                         std::shared_ptr<TranscriptionAudioRecording> recording) {
    CommonKit::LogKit::shared().setUnifiedLog(log);
    StreamingASROption::setBaseURLOverrideProvider(
        [url = speech.baseUrl()] { return std::optional<QUrl>(url); });
    const auto token = []() -> QCoro::Task<QString> { co_return QStringLiteral("token-1"); };
    CommonAuth::ASRClient::shared().configure(token);
    storage.servePresign(storageBackEnd, presignRoute);
    // Region detection, which uploads start, stays on the stand-in.
    auto& regions = CommonAuth::RegionDetectionClient::shared();
    m_regionEndpoints = regions.endpoints();
    regions.setCustomBaseURLProvider([url = storageBackEnd.baseUrl()] { return std::optional<QUrl>(url); });
    regions.setEndpoints({{CommonAuth::StorageRegion::cn, storageBackEnd.baseUrl()},
                          {CommonAuth::StorageRegion::global, storageBackEnd.baseUrl()}});
    auto& uploads = CommonAuth::TempOSSClient::shared();
    uploads.configure(storageBackEnd.baseUrl());
    uploads.configure(token);
    auto& endToEnd = CommonAuth::ASRRefineClient::shared();
    endToEnd.configureAcceleratedBaseURLProvider(
        [url = llmBackEnd.baseUrl()] { return std::optional<QUrl>(url); });
    endToEnd.configure(token);
    CommonLLM::LLMClient::shared().registerAndActivate(CommonLLM::ProxyProvider::create(
        CommonLLM::ProxyProviderConfiguration::fixed(llmBackEnd.baseUrl(), std::nullopt, token, std::nullopt,
                                                     std::nullopt, std::nullopt, {},
                                                     CommonLLM::RoutingStrategy::balanced, 300, nullptr)));
    if (!factory) {
        factory = [this] {
            auto client = std::make_shared<StreamingASRClient>(nullptr, time.clientTiming());
            clients.append(client.get());
            return std::shared_ptr<TranscriptionStreamingClient>(client);
        };
    }
    if (!recording)
        recording = recorder;
    m_service = std::make_unique<LLMTranscriptionService>(CommonLLM::LLMClient::shared(),
                                                          std::move(recording), std::move(factory));
    m_service->setStopTiming(time.stopTiming());
    events = m_service->events();
}

StopHarness::~StopHarness() {
    m_service->cancelTranscription();
    m_service.reset();
    StreamingASROption::setBaseURLOverrideProvider({});
    CommonLLM::LLMClient::shared().unregister(CommonLLM::ProviderType::proxy);
    CommonAuth::ASRClient::shared().configure(CommonAuth::TokenProvider());
    CommonAuth::ASRRefineClient::shared().configureAcceleratedBaseURLProvider({});
    // Work that outlives the test (a region detection, a recording still being stored) ends before the
    // stand-ins go. A detection the service's last tasks asked for (the fallback's presign prefetch) only
    // starts on a later turn of the event loop; unless those turns run first, the wait below sees nothing
    // running and the detection starts once the production endpoints are back, still pending at exit.
    settlePendingWork();
    auto& regions = CommonAuth::RegionDetectionClient::shared();
    (void)QTest::qWaitFor([&] { return !regions.isDetecting(); }, 20000);
    for (const auto& persisting : m_persisting)
        (void)QTest::qWaitFor([&] { return persisting->isSettled(); }, 20000);
    regions.setCustomBaseURLProvider({});
    regions.setEndpoints(m_regionEndpoints);
    settlePendingWork();
    QTest::qWait(20);
    settlePendingWork();
}

void StopHarness::scriptReadySession(const QString& sessionId, const std::optional<QString>& model) {
    speech.on("session.create",
              {StandInSpeechService::Action::send(StandInSpeechService::ready(sessionId, true, {}, model))});
}

bool StopHarness::startRecording(const RecordingAttemptID& attempt, int chunks) {
    const int before = speech.connectionCount();
    auto started = std::make_shared<bool>(false);
    [](LLMTranscriptionService& service, RecordingAttemptID id, std::shared_ptr<bool> done) -> QCoro::Task<> {
        co_await service.startTranscription(id, {});
        *done = true;
    }(*m_service, attempt, started);
    QDeadlineTimer deadline(seconds(10));
    while (!(*started && m_service->isStreamingSession())) {
        if (deadline.hasExpired())
            return false;
        QTest::qWait(5);
    }
    recorder->deliverChunks(chunks);
    if (clients.isEmpty())
        return true;
    return speech.waitForConnections(before + 1) && speech.waitForFrames(before, "session.create");
}

StopTranscriptionSnapshot StopHarness::begin() {
    StopTranscriptionSnapshot snapshot = m_service->beginStopTranscription();
    if (snapshot.audioPersistTask)
        m_persisting.append(snapshot.audioPersistTask);
    return snapshot;
}

std::shared_ptr<StopOutcome> StopHarness::finish(StopTranscriptionSnapshot snapshot,
                                                 CommonKit::CancellationToken token) {
    auto outcome = std::make_shared<StopOutcome>();
    [](LLMTranscriptionService& service, StopTranscriptionSnapshot stop, CommonKit::CancellationToken cancel,
       std::shared_ptr<StopOutcome> into) -> QCoro::Task<> {
        try {
            into->result = co_await service.finishStopTranscription(std::move(stop), std::move(cancel));
        } catch (...) {
            into->error = std::current_exception();
        }
        into->done = true;
    }(*m_service, std::move(snapshot), std::move(token), outcome);
    return outcome;
}

bool StopHarness::advanceUntil(const std::function<bool()>& condition, milliseconds limit) {
    for (milliseconds moved{0}; moved < limit; moved += milliseconds(50)) {
        if (condition())
            return true;
        time.advance(milliseconds(50));
    }
    return condition();
}

QList<TestSupport::RecordedRequest> StopHarness::chats() const {
    return llmBackEnd.requests(TestSupport::StandInLLMProxy::chatRoute());
}

QStringList StopHarness::logLines(const QString& fragment) const {
    QStringList matching;
    for (const QString& line : log->lines) {
        if (line.contains(fragment))
            matching.append(line);
    }
    return matching;
}

std::optional<TranscriptionAudioAttachment>
attachmentOf(const StopTranscriptionResult::PendingAudioAttachment& pending) {
    return TestSupport::await([](StopTranscriptionResult::PendingAudioAttachment settled)
                                  -> QCoro::Task<std::optional<TranscriptionAudioAttachment>> {
        co_return co_await CommonKit::awaitCompletion(settled);
    }(pending));
}

QStringList drainEvents(const LLMTranscriptionService::EventStream& stream) {
    QStringList names;
    while (stream->bufferedCount() > 0 || stream->isFinished()) {
        const auto event = TestSupport::await(stream->next());
        if (!event) {
            names.append(QStringLiteral("end"));
            break;
        }
        switch (event->kind()) {
        case TranscriptionEvent::Kind::final:
            names.append(QStringLiteral("final:") + event->text());
            break;
        case TranscriptionEvent::Kind::error:
            names.append(QStringLiteral("error:") + event->text());
            break;
        default:
            names.append(QStringLiteral("other"));
            break;
        }
    }
    return names;
}

StreamingRefineConfig endToEndDictation() {
    StreamingRefineConfig config = dictationConfig();
    config.allowsEndToEndFallback = true;
    return config;
}

QJsonObject finalSegment(const QString& text) {
    return StandInSpeechService::message("transcription.final", {{"text", text}});
}

QJsonObject earlyRawResult(const QString& text, const QJsonObject& variantPreferences) {
    const QJsonObject intent{
        {"kind", "dictation"}, {"mode", "direct"}, {"language_variant_preferences", variantPreferences}};
    return StandInSpeechService::message("transcription.completed", {{"session_id", "sess-1"},
                                                                     {"result_id", "sess-1"},
                                                                     {"text", text},
                                                                     {"execution_mode", "early_raw"},
                                                                     {"intent", intent}});
}

} // namespace StopTesting
