#pragma once

#include <QtGlobal>

#include <atomic>
#include <cstdint>
#include <memory>
#include <span>
#include <utility>

namespace TessimarCore {

// Carries converted 16 kHz audio and levels from the capture thread to the recorder's thread without a
// lock or an allocation: a single-producer, single-consumer ring of fixed records, and an eventfd that
// wakes the consumer's event loop. A full ring drops the newest buffer and counts it.
//
// Buffers shorter than a record share one: a loaded server hands over fragments of a few frames, and a
// record per fragment filled the ring with well under a second of audio, so a consumer held up briefly
// lost speech. A record is handed over once it holds 20 ms; a shorter tail waits for the next buffer, or
// for publishPending() once the stream stopped, so the ring holds at least 10 s whatever the fragments.
class CaptureHandoff {
public:
    static constexpr std::uint32_t recordSamples = 800;    // 50 ms
    static constexpr std::uint32_t recordCount = 512;      // at least 10 s
    static constexpr std::uint32_t publishedSamples = 320; // 20 ms: a shorter record waits for more

    // Left uninitialised: push writes every field before it publishes a record, and a ring that nobody
    // writes to stays out of memory (an idle program never captures).
    struct Record {
        quint64 epoch;
        float level;
        bool hasLevel;
        std::uint32_t sampleCount;
        qint16 samples[recordSamples];
    };

    CaptureHandoff();
    CaptureHandoff(const CaptureHandoff&) = delete;
    CaptureHandoff& operator=(const CaptureHandoff&) = delete;
    ~CaptureHandoff();

    // The epoch whose audio the capture thread may hand over; 0 while none is.
    std::atomic<quint64> activeEpoch{0};
    std::atomic<quint64> droppedBuffers{0};

    // Capture thread: one buffer's samples and level, after what the open record holds and over as many
    // records as needed. A record carries the level of the last buffer that ended in it.
    bool push(quint64 epoch, std::span<const qint16> samples, float level);
    // Capture thread, or whoever stopped its stream (under the lock the stream's callback runs in): hands
    // over the open record's tail.
    void publishPending();
    // Wakes the consumer (one write to the eventfd).
    void notify();

    // Consumer thread: the file descriptor to watch, and the records in order.
    int eventFd() const { return m_eventFd; }
    void clearNotification();
    // Consumer thread: buffers dropped since the last call.
    quint64 takeNewDrops() {
        const quint64 total = droppedBuffers.load(std::memory_order_relaxed);
        return total - std::exchange(m_reportedDrops, total);
    }
    template <typename Consume>
    void drain(Consume&& consume) {
        for (;;) {
            const std::uint32_t read = m_readIndex.load(std::memory_order_relaxed);
            if (read == m_writeIndex.load(std::memory_order_acquire))
                return;
            consume(m_records[read % recordCount]);
            m_readIndex.store(read + 1, std::memory_order_release);
        }
    }

private:
    std::unique_ptr<Record[]> m_records;
    std::atomic<std::uint32_t> m_writeIndex{0};
    std::atomic<std::uint32_t> m_readIndex{0};
    std::uint32_t m_pendingSamples = 0; // producer side: in the open record, at m_writeIndex
    quint64 m_reportedDrops = 0;        // consumer side
    int m_eventFd = -1;
};

} // namespace TessimarCore
