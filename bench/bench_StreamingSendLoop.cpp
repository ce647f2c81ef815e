// The streaming client's send loop per 200 ms chunk (read the chunk, encode it to Ogg/Opus pages, send
// them as one binary message, count it) beside the bare work: the same OGGOpusStreamEncoder and
// QWebSocket::sendBinaryMessage on a connection to the same loopback service.
#include "LoopbackSpeechService.h"
#include "SpeechFixture.h"

#include <CommonKit/AsyncChannel.h>
#include <OggOpus/OGGOpusConfig.h>
#include <OggOpus/OGGOpusStreamEncoder.h>
#include <TessimarCore/Services/Audio/AudioRecorder.h>
#include <TessimarCore/Services/Streaming/StreamingASRClient.h>

#include <QCoreApplication>

#include <benchmark/benchmark.h>
#include <memory>
#include <vector>

using namespace TessimarCore;

namespace {

QByteArray speechChunk() {
    static const std::vector<float> speech = speechFixture(1);
    QByteArray pcm(6400, Qt::Uninitialized);
    for (int i = 0; i < 3200; ++i)
        qToLittleEndian(qint16(speech[std::size_t(i) + 4000] * 32767), pcm.data() + 2 * i);
    return pcm;
}

QCoro::Task<> connectClient(StreamingASRClient* client, QUrl baseUrl, bool* connected) {
    co_await client->connect(baseUrl, QStringLiteral("stream-c"), 2, std::nullopt,
                             []() -> QCoro::Task<QString> { co_return QStringLiteral("bench-token"); });
    *connected = true;
}

QCoro::Task<> startClient(StreamingASRClient* client, StreamingASRClient::AudioChunks chunks,
                          StreamingASRClient::EventStream* events) {
    *events = co_await client->startStreaming(std::nullopt, std::nullopt, std::nullopt, chunks);
}

template <typename Predicate>
void runUntil(Predicate done) {
    while (!done())
        QCoreApplication::processEvents(QEventLoop::AllEvents);
}

void BM_ClientSendLoopPer200msChunk(benchmark::State& state) {
    LoopbackSpeechService service;
    StreamingASRClient client(nullptr);
    bool connected = false;
    QCoro::Task<> connecting = connectClient(&client, service.baseUrl(), &connected);
    runUntil([&] { return connected; });
    auto chunks = std::make_shared<CommonKit::AsyncChannel<QByteArray>>();
    StreamingASRClient::EventStream events;
    QCoro::Task<> starting = startClient(&client, chunks, &events);
    runUntil([&] { return events != nullptr; });
    runUntil([&] { return events->bufferedCount() > 0; }); // session.ready

    const QByteArray chunk = speechChunk();
    chunks->send(chunk);
    runUntil([&] { return client.totalChunksSent() == 1; }); // the queued header goes out first
    for (auto _ : state) {
        const qint64 sent = client.totalChunksSent();
        chunks->send(chunk);
        runUntil([&] { return client.totalChunksSent() > sent; });
    }
    client.cancel();
    for (int turn = 0; turn < 10; ++turn)
        QCoreApplication::processEvents();
}
BENCHMARK(BM_ClientSendLoopPer200msChunk)->Unit(benchmark::kMicrosecond);

void BM_BareEncoderAndSendPer200msChunk(benchmark::State& state) {
    LoopbackSpeechService service;
    QWebSocket socket;
    socket.open(service.socketUrl());
    runUntil([&] { return socket.state() == QAbstractSocket::ConnectedState; });
    OggOpus::OGGOpusStreamEncoder encoder(16000, OggOpus::OGGOpusConfig::speech);
    socket.sendBinaryMessage(encoder.header());
    const QByteArray chunk = speechChunk();
    for (auto _ : state) {
        const QByteArray pages = encoder.encode(AudioRecorder::pcmInt16ToFloat32(chunk));
        if (socket.sendBinaryMessage(pages) != pages.size())
            state.SkipWithError("the socket did not take the message");
        QCoreApplication::processEvents(QEventLoop::AllEvents);
    }
    socket.close();
    for (int turn = 0; turn < 10; ++turn)
        QCoreApplication::processEvents();
}
BENCHMARK(BM_BareEncoderAndSendPer200msChunk)->Unit(benchmark::kMicrosecond);

} // namespace
