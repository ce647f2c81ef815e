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
    const std::uint32_t needed =
        std::max<std::uint32_t>(1, std::uint32_t((samples.size() + recordSamples - 1) / recordSamples));
    const std::uint32_t write = m_writeIndex.load(std::memory_order_relaxed);
    if (write - m_readIndex.load(std::memory_order_acquire) + needed > recordCount) {
        droppedBuffers.fetch_add(1, std::memory_order_relaxed);
        return false;
    }
    std::size_t offset = 0;
    for (std::uint32_t i = 0; i < needed; ++i) {
        Record& record = m_records[(write + i) % recordCount];
        const std::size_t count = std::min<std::size_t>(recordSamples, samples.size() - offset);
        record.epoch = epoch;
        record.sampleCount = std::uint32_t(count);
        std::copy_n(samples.begin() + std::ptrdiff_t(offset), count, record.samples);
        record.hasLevel = i + 1 == needed; // the level belongs to the whole buffer: deliver it once
        record.level = level;
        offset += count;
    }
    m_writeIndex.store(write + needed, std::memory_order_release);
    return true;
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
