// The time from a dictation's start to the first audio frame at the speech service, with the attempt's
// pre-connection open, beside the bare streaming client's startStreaming on an open connection. Both chunk
// sources hold one captured chunk at the start and capture the next one as soon as the client has the
// session ready (the held audio goes out with the next chunk); the loopback service is the same.
#include "InstantRecorder.h"
#include "LoopbackSpeechService.h"
#include "LoopbackUploads.h"

#include <CommonAuth/ASRClient.h>
#include <CommonKit/AsyncChannel.h>
#include <CommonLLM/LLMClient.h>
#include <TessimarCore/Models/StreamingASROption.h>
#include <TessimarCore/Services/Streaming/StreamingASRClient.h>
#include <TessimarCore/Services/Transcription/LLMTranscriptionService.h>

#include <QCoreApplication>
#include <QTimer>
#include <QtEndian>

#include <benchmark/benchmark.h>
#include <cmath>
#include <functional>
#include <memory>
#include <vector>

using namespace TessimarCore;

namespace {

// 200 ms of a voiced tone.
QByteArray chunk() {
    QByteArray pcm(6400, Qt::Uninitialized);
    for (int i = 0; i < 3200; ++i)
        qToLittleEndian(qint16(8000 * std::sin(2 * M_PI * 180 * i / 16000.0)), pcm.data() + 2 * i);
    return pcm;
}

// Captures the next chunk on the first turn of the event loop that finds the client's session ready.
class NextChunkWhenReady {
public:
    NextChunkWhenReady(StreamingASRClient* client, std::function<void()> capture) {
        QObject::connect(&m_timer, &QTimer::timeout, [this, client, capture] {
            if (client->sessionReadyTime()) {
                m_timer.stop();
                capture();
            }
        });
        m_timer.start(0);
    }

private:
    QTimer m_timer;
};

template <typename Predicate>
void runUntil(Predicate done) {
    while (!done())
        QCoreApplication::processEvents(QEventLoop::AllEvents);
}

void settle() {
    for (int turn = 0; turn < 20; ++turn)
        QCoreApplication::processEvents();
}

QCoro::Task<> startService(LLMTranscriptionService* service, RecordingAttemptID attempt,
                           std::shared_ptr<InstantRecorder> recorder, bool* started) {
    co_await service->startTranscription(attempt, [recorder]() -> QCoro::Task<bool> {
        recorder->stream->send(chunk());
        co_return true;
    });
    *started = true;
}

void BM_ServiceStartToFirstAudioFrame(benchmark::State& state) {
    LoopbackSpeechService speech;
    StreamingASROption::setBaseURLOverrideProvider(
        [url = speech.baseUrl()] { return std::optional<QUrl>(url); });
    CommonAuth::ASRClient::shared().configure(LoopbackUploads::token);
    LoopbackUploads uploads;
    auto recorder = std::make_shared<InstantRecorder>();
    std::vector<std::shared_ptr<StreamingASRClient>> clients;
    LLMTranscriptionService service(CommonLLM::LLMClient::shared(), recorder, [&clients] {
        clients.push_back(std::make_shared<StreamingASRClient>(nullptr));
        return clients.back();
    });

    for (auto _ : state) {
        state.PauseTiming();
        const RecordingAttemptID attempt;
        const int audioBefore = speech.connectionsWithAudio;
        const int connectionsBefore = speech.connections;
        service.preconnectStreaming(attempt);
        runUntil([&] { return speech.connections > connectionsBefore; });
        settle();
        bool started = false;
        state.ResumeTiming();
        QCoro::Task<> starting = startService(&service, attempt, recorder, &started);
        NextChunkWhenReady next(clients.back().get(), [recorder] { recorder->stream->send(chunk()); });
        runUntil([&] { return speech.connectionsWithAudio > audioBefore; });
        state.PauseTiming();
        runUntil([&] { return started; });
        service.cancelTranscription(attempt);
        settle();
        state.ResumeTiming();
    }
    StreamingASROption::setBaseURLOverrideProvider({});
    settle();
}
BENCHMARK(BM_ServiceStartToFirstAudioFrame)->Unit(benchmark::kMicrosecond)->Iterations(200);

QCoro::Task<> connectClient(StreamingASRClient* client, QUrl baseUrl, bool* connected) {
    co_await client->connect(baseUrl, std::nullopt, 2, std::nullopt, LoopbackUploads::token);
    *connected = true;
}

QCoro::Task<> startClient(StreamingASRClient* client, StreamingASRClient::AudioChunks chunks, bool* started) {
    co_await client->startStreaming(std::nullopt, std::nullopt, std::nullopt, chunks);
    *started = true;
}

void BM_BareClientStartStreamingToFirstAudioFrame(benchmark::State& state) {
    LoopbackSpeechService speech;
    for (auto _ : state) {
        state.PauseTiming();
        const int audioBefore = speech.connectionsWithAudio;
        const int connectionsBefore = speech.connections;
        auto client = std::make_unique<StreamingASRClient>(nullptr);
        bool connected = false;
        QCoro::Task<> connecting = connectClient(client.get(), speech.baseUrl(), &connected);
        runUntil([&] { return connected && speech.connections > connectionsBefore; });
        settle();
        auto chunks = std::make_shared<CommonKit::AsyncChannel<QByteArray>>();
        chunks->send(chunk());
        bool started = false;
        state.ResumeTiming();
        QCoro::Task<> starting = startClient(client.get(), chunks, &started);
        NextChunkWhenReady next(client.get(), [chunks] { chunks->send(chunk()); });
        runUntil([&] { return speech.connectionsWithAudio > audioBefore; });
        state.PauseTiming();
        runUntil([&] { return started; });
        client->cancel();
        settle();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_BareClientStartStreamingToFirstAudioFrame)->Unit(benchmark::kMicrosecond)->Iterations(200);

} // namespace
