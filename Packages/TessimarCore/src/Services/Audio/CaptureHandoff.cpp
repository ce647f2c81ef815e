#include "CaptureHandoff.h"

#include <algorithm>
#include <cerrno>
#include <memory>
#include <sys/eventfd.h>
#include <unistd.h>

namespace TessimarCore {

CaptureHandoff::CaptureHandoff()
    : m_records(std::make_unique_for_overwrite<Record[]>(recordCount))
    , m_eventFd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

CaptureHandoff::~CaptureHandoff() {
    if (m_eventFd >= 0)
        ::close(m_eventFd);
}

bool CaptureHandoff::push(quint64 epoch, std::span<const qint16> samples, float level) {
    // A tail of another capture goes first, as it was.
    if (m_pendingSamples > 0 &&
        m_records[m_writeIndex.load(std::memory_order_relaxed) % recordCount].epoch != epoch)
        publishPending();
    const std::size_t total = m_pendingSamples + samples.size();
    const std::uint32_t needed =
        std::max<std::uint32_t>(1, std::uint32_t((total + recordSamples - 1) / recordSamples));
    const std::uint32_t write = m_writeIndex.load(std::memory_order_relaxed);
    if (write - m_readIndex.load(std::memory_order_acquire) + needed > recordCount) {
        droppedBuffers.fetch_add(1, std::memory_order_relaxed);
        return false;
    }
    std::size_t offset = 0;
    std::uint32_t filled = m_pendingSamples;
    for (std::uint32_t i = 0; i < needed; ++i) {
        Record& record = m_records[(write + i) % recordCount];
        if (filled == 0) {
            record.epoch = epoch;
            record.hasLevel = false;
        }
        const std::size_t count = std::min<std::size_t>(recordSamples - filled, samples.size() - offset);
        std::copy_n(samples.begin() + std::ptrdiff_t(offset), count, record.samples + filled);
        record.sampleCount = filled + std::uint32_t(count);
        offset += count;
        if (offset == samples.size()) {
            // The level belongs to the whole buffer: deliver it once, where the buffer ends.
            record.hasLevel = true;
            record.level = level;
        }
        filled = 0;
    }
    const Record& last = m_records[(write + needed - 1) % recordCount];
    const bool lastIsShort = last.sampleCount < publishedSamples;
    m_pendingSamples = lastIsShort ? last.sampleCount : 0;
    m_writeIndex.store(write + needed - (lastIsShort ? 1 : 0), std::memory_order_release);
    return true;
}

void CaptureHandoff::publishPending() {
    if (m_pendingSamples == 0)
        return;
    m_pendingSamples = 0;
    m_writeIndex.store(m_writeIndex.load(std::memory_order_relaxed) + 1, std::memory_order_release);
}

void CaptureHandoff::notify() {
    const std::uint64_t one = 1;
    while (::write(m_eventFd, &one, sizeof(one)) < 0 && errno == EINTR) {
    }
}

void CaptureHandoff::clearNotification() {
    std::uint64_t value;
    while (::read(m_eventFd, &value, sizeof(value)) < 0 && errno == EINTR) {
    }
}

} // namespace TessimarCore
