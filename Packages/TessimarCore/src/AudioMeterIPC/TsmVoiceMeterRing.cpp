#include <TessimarCore/AudioMeterIPC/TsmVoiceMeterRing.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <ctime>
#include <new>

namespace {

constexpr uint32_t slotCount = 8;
constexpr uint32_t maximumFrames = 8192;

struct Slot {
    uint32_t frameCount;
    double sampleRate;
    uint64_t timestampNanos;
    float samples[maximumFrames];
};

static_assert(std::atomic<uint32_t>::is_always_lock_free && std::atomic<uint8_t>::is_always_lock_free);

} // namespace

struct TsmVoiceMeterRing {
    std::atomic<uint8_t> enabled{0};
    std::atomic<uint32_t> generation{1};
    std::atomic<uint32_t> writeIndex{0};
    std::atomic<uint32_t> readIndex{0};
    Slot slots[slotCount];
};

extern "C" {

TsmVoiceMeterRing* TsmVoiceMeterRingCreate(void) {
    auto* ring = new (std::nothrow) TsmVoiceMeterRing;
    if (ring)
        std::memset(static_cast<void*>(ring->slots), 0, sizeof(ring->slots));
    return ring;
}

void TsmVoiceMeterRingDestroy(TsmVoiceMeterRing* ring) {
    delete ring;
}

void TsmVoiceMeterRingSetEnabled(TsmVoiceMeterRing* ring, bool enabled) {
    if (ring)
        ring->enabled.store(enabled ? 1 : 0, std::memory_order_release);
}

void TsmVoiceMeterRingReset(TsmVoiceMeterRing* ring) {
    if (!ring)
        return;
    uint32_t current = ring->generation.load(std::memory_order_acquire);
    uint32_t next;
    do {
        next = current + 1 == 0 ? 1 : current + 1;
    } while (!ring->generation.compare_exchange_weak(current, next, std::memory_order_acq_rel));
    ring->readIndex.store(0, std::memory_order_release);
    ring->writeIndex.store(0, std::memory_order_release);
}

uint32_t TsmVoiceMeterRingMaximumFrameCount(void) {
    return maximumFrames;
}

uint32_t TsmVoiceMeterRingAcquireAdmission(TsmVoiceMeterRing* ring) {
    if (!ring)
        return 0;
    const uint32_t generation = ring->generation.load(std::memory_order_acquire);
    if (generation == 0 || ring->enabled.load(std::memory_order_acquire) != 1)
        return 0;
    return ring->generation.load(std::memory_order_acquire) == generation ? generation : 0;
}

bool TsmVoiceMeterRingPushWithAdmission(TsmVoiceMeterRing* ring, uint32_t admission, const float* samples,
                                        uint32_t frameCount, double sampleRate, uint64_t timestampNanos) {
    if (!ring || !samples || admission == 0 || frameCount == 0 || frameCount > maximumFrames ||
        !std::isfinite(sampleRate) || sampleRate <= 0)
        return false;
    if (ring->enabled.load(std::memory_order_acquire) != 1 ||
        ring->generation.load(std::memory_order_acquire) != admission)
        return false;
    const uint32_t write = ring->writeIndex.load(std::memory_order_relaxed);
    const uint32_t read = ring->readIndex.load(std::memory_order_acquire);
    if (write - read > slotCount - 1)
        return false;
    Slot& slot = ring->slots[write % slotCount];
    slot.frameCount = frameCount;
    slot.sampleRate = sampleRate;
    slot.timestampNanos = timestampNanos;
    std::memcpy(slot.samples, samples, frameCount * sizeof(float));
    if (ring->enabled.load(std::memory_order_acquire) != 1 ||
        ring->generation.load(std::memory_order_acquire) != admission)
        return false;
    ring->writeIndex.store(write + 1, std::memory_order_release);
    return true;
}

bool TsmVoiceMeterRingPop(TsmVoiceMeterRing* ring, float* destination, uint32_t capacityFrames,
                          TsmVoiceMeterBlockHeader* header) {
    if (!ring || !destination || !header)
        return false;
    const uint32_t read = ring->readIndex.load(std::memory_order_relaxed);
    if (read == ring->writeIndex.load(std::memory_order_acquire))
        return false;
    const Slot& slot = ring->slots[read % slotCount];
    const bool fits = slot.frameCount <= capacityFrames;
    if (fits) {
        header->frameCount = slot.frameCount;
        header->sampleRate = slot.sampleRate;
        header->timestampNanos = slot.timestampNanos;
        std::memcpy(destination, slot.samples, slot.frameCount * sizeof(float));
    }
    ring->readIndex.store(read + 1, std::memory_order_release);
    return fits;
}

uint64_t TsmVoiceMeterMonotonicTimeNanos(void) {
    timespec now{};
    if (clock_gettime(CLOCK_MONOTONIC_RAW, &now) != 0)
        return 0;
    return static_cast<uint64_t>(now.tv_sec) * 1000000000ull + static_cast<uint64_t>(now.tv_nsec);
}

} // extern "C"
