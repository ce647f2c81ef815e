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
class CaptureHandoff {
public:
    static constexpr std::uint32_t recordSamples = 800; // 50 ms
    static constexpr std::uint32_t recordCount = 512;   // about 10 s of 20 ms buffers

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

    // Capture thread: one buffer's samples and level, split over as many records as needed.
    bool push(quint64 epoch, std::span<const qint16> samples, float level);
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
    quint64 m_reportedDrops = 0; // consumer side
    int m_eventFd = -1;
};

} // namespace TessimarCore
