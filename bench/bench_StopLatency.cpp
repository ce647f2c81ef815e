// Stop latency: from "session.finished" leaving the loopback speech service to the transcription
// service's completed stop result, beside the bare streaming client's delivery of the same message to
// its reader. The stop polls every 50 ms, so the added latency at the 95th percentile is the figure to
// hold against one poll step. Each repetition is one fresh attempt; nothing is captured, so no
// recording is stored.
#include "BenchmarkRun.h"
#include "InstantRecorder.h"
#include "LoopbackSpeechService.h"

#include <CommonAuth/ASRClient.h>
#include <CommonKit/AsyncChannel.h>
#include <CommonLLM/LLMClient.h>
#include <TessimarCore/Models/StreamingASROption.h>
#include <TessimarCore/Services/Streaming/StreamingASRClient.h>
#include <TessimarCore/Services/Transcription/LLMTranscriptionService.h>

#include <QCoreApplication>

#include <algorithm>
#include <benchmark/benchmark.h>
#include <chrono>
#include <memory>
#include <random>
#include <vector>

using namespace TessimarCore;

namespace {

using Clock = std::chrono::steady_clock;

const QString finalMessage = QStringLiteral(R"({"type":"transcription.final","text":"hello"})");
const QString finishedMessage = QStringLiteral(R"({"type":"session.finished"})");

template <typename Predicate>
void runUntil(Predicate done) {
    while (!done())
        QCoreApplication::processEvents(QEventLoop::AllEvents);
}

// Lets the loopback's delayed acknowledgement of the final message pass, so that the finish is not held
// back by it (Nagle) in either measurement, and then a random part of a poll step, so that the finish
// meets the stop's polling at every phase.
void letAcknowledgementsPass() {
    static std::mt19937 random(18);
    const auto until = Clock::now() + std::chrono::milliseconds(60 + int(random() % 50));
    runUntil([&] { return Clock::now() >= until; });
}

void settle() {
    for (int turn = 0; turn < 20; ++turn)
        QCoreApplication::processEvents();
}

struct Reading {
    bool sawFinal = false;
    bool sawFinished = false;
};

QCoro::Task<> read(StreamingASRClient::EventStream events, std::shared_ptr<Reading> reading) {
    while (const auto event = co_await events->next()) {
        if (event->is<StreamingASREvent::Final>())
            reading->sawFinal = true;
        if (event->is<StreamingASREvent::Finished>())
            reading->sawFinished = true;
    }
}

QCoro::Task<> startStreaming(StreamingASRClient* client, QUrl base, StreamingASRClient::AudioChunks chunks,
                             std::shared_ptr<Reading> reading) {
    co_await client->connect(base, std::nullopt, 2, std::nullopt,
                             []() -> QCoro::Task<QString> { co_return QStringLiteral("bench-token"); });
    const auto events = co_await client->startStreaming(std::nullopt, std::nullopt, std::nullopt, chunks);
    co_await read(events, reading);
}

QCoro::Task<> stop(LLMTranscriptionService* service, bool* done) {
    try {
        co_await service->stopTranscription();
    } catch (...) {
    }
    *done = true;
}

QCoro::Task<> start(LLMTranscriptionService* service, RecordingAttemptID attempt) {
    co_await service->startTranscription(attempt, {});
}

double percentile95(const std::vector<double>& values) {
    std::vector<double> sorted = values;
    std::sort(sorted.begin(), sorted.end());
    return sorted[std::min(sorted.size() - 1, std::size_t(double(sorted.size()) * 0.95))];
}

void BM_BareClientDeliversFinished(benchmark::State& state) {
    for (auto _ : state) {
        LoopbackSpeechService service;
        StreamingASRClient client(nullptr);
        auto chunks = std::make_shared<CommonKit::AsyncChannel<QByteArray>>();
        auto reading = std::make_shared<Reading>();
        QCoro::Task<> running = startStreaming(&client, service.baseUrl(), chunks, reading);
        runUntil([&] { return client.sessionId().has_value(); });
        chunks->send(QByteArray(6400, '\0'));
        chunks->finish();
        runUntil([&] { return service.commits > 0; });
        service.send(finalMessage);
        runUntil([&] { return reading->sawFinal; });
        letAcknowledgementsPass();
        const auto sent = Clock::now();
        service.send(finishedMessage);
        runUntil([&] { return reading->sawFinished; });
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - sent).count());
        client.cancel();
        settle();
    }
}
BENCHMARK(BM_BareClientDeliversFinished)
    ->UseManualTime()
    ->Iterations(1)
    ->Repetitions(40)
    ->ComputeStatistics("p95", percentile95)
    ->Unit(benchmark::kMillisecond);

void BM_ServiceCompletesStopOnFinished(benchmark::State& state) {
    for (auto _ : state) {
        LoopbackSpeechService speech;
        StreamingASROption::setBaseURLOverrideProvider(
            [url = speech.baseUrl()] { return std::optional<QUrl>(url); });
        auto recorder = std::make_shared<InstantRecorder>();
        QList<QPointer<StreamingASRClient>> clients;
        LLMTranscriptionService service(CommonLLM::LLMClient::shared(), recorder, [&clients] {
            auto client = std::make_shared<StreamingASRClient>(nullptr);
            clients.append(client.get());
            return std::shared_ptr<TranscriptionStreamingClient>(client);
        });
        QCoro::Task<> starting = start(&service, RecordingAttemptID());
        runUntil(
            [&] { return service.isStreamingSession() && !clients.isEmpty() && clients[0]->sessionId(); });
        recorder->stream->send(QByteArray(6400, '\0'));
        bool done = false;
        QCoro::Task<> stopping = stop(&service, &done);
        runUntil([&] { return speech.commits > 0; });
        speech.send(finalMessage);
        runUntil([&] { return !service.streamingFinalSegments().isEmpty(); });
        letAcknowledgementsPass();
        const auto sent = Clock::now();
        speech.send(finishedMessage);
        runUntil([&] { return done; });
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - sent).count());
        if (service.state() != TranscriptionState::completed(QStringLiteral("hello")))
            state.SkipWithError("the stop did not complete with the streamed text");
        service.cancelTranscription();
        settle();
    }
    StreamingASROption::setBaseURLOverrideProvider({});
}
BENCHMARK(BM_ServiceCompletesStopOnFinished)
    ->UseManualTime()
    ->Iterations(1)
    ->Repetitions(40)
    ->ComputeStatistics("p95", percentile95)
    ->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    CommonAuth::ASRClient::shared().configure(
        []() -> QCoro::Task<QString> { co_return QStringLiteral("bench"); });
    return runBenchmarks(argc, argv);
}
