#pragma once

#include <TessimarCore/Services/Audio/AudioRecorder.h>
#include <TestSupport/Await.h>

#include <QByteArray>
#include <QCoroTask>

#include <memory>
#include <vector>

// A capture's chunk stream read to its end from the moment this is made, as a transcription reads it.
// The chunks live apart from this object, so a read that outlives a failed test writes into no freed
// memory.
class CapturedChunks {
public:
    explicit CapturedChunks(std::shared_ptr<TessimarCore::AudioRecorder::ChunkStream> stream)
        : m_reading(read(std::move(stream), m_chunks)) {}
    CapturedChunks(const CapturedChunks&) = delete;
    CapturedChunks& operator=(const CapturedChunks&) = delete;

    // Waits for the stream's end, which the recorder's stop or cancel brings.
    void awaitEnd() { TestSupport::await(std::move(m_reading)); }

    const std::vector<QByteArray>& chunks() const { return *m_chunks; }
    // Everything the stream carried, in order.
    QByteArray joined() const {
        QByteArray all;
        for (const QByteArray& chunk : *m_chunks)
            all += chunk;
        return all;
    }

private:
    static QCoro::Task<> read(std::shared_ptr<TessimarCore::AudioRecorder::ChunkStream> stream,
                              std::shared_ptr<std::vector<QByteArray>> chunks) {
        while (auto chunk = co_await stream->next())
            chunks->push_back(*chunk);
    }

    std::shared_ptr<std::vector<QByteArray>> m_chunks = std::make_shared<std::vector<QByteArray>>();
    QCoro::Task<> m_reading;
};
