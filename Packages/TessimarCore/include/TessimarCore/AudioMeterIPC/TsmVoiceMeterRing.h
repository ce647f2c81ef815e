#pragma once

// A single-producer, single-consumer ring of eight blocks of mono float audio between the real-time
// capture callback and the spectral meter's worker. No function locks, allocates (except Create) or
// waits. An admission token ties a push to one metering session, so a block pushed for a session that
// was reset since is never published into the next one. Every function accepts a null ring.

#include <stdbool.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct TsmVoiceMeterRing TsmVoiceMeterRing;

typedef struct TsmVoiceMeterBlockHeader {
    uint32_t frameCount;
    double sampleRate;
    uint64_t timestampNanos;
} TsmVoiceMeterBlockHeader;

// A zero-filled, disabled, empty ring whose admission generation is 1; null when memory is short.
TsmVoiceMeterRing* TsmVoiceMeterRingCreate(void);
void TsmVoiceMeterRingDestroy(TsmVoiceMeterRing* ring);
void TsmVoiceMeterRingSetEnabled(TsmVoiceMeterRing* ring, bool enabled);
// Starts a new session: the generation moves on (never to 0) and every unread block is discarded.
void TsmVoiceMeterRingReset(TsmVoiceMeterRing* ring);
// 8192, the largest block a slot holds.
uint32_t TsmVoiceMeterRingMaximumFrameCount(void);
// The current generation while the ring is enabled; 0 otherwise.
uint32_t TsmVoiceMeterRingAcquireAdmission(TsmVoiceMeterRing* ring);
// Publishes one block, whole or not at all; false when refused (bad arguments, disabled, stale
// admission, or all eight slots unread).
bool TsmVoiceMeterRingPushWithAdmission(TsmVoiceMeterRing* ring, uint32_t admission, const float* samples,
                                        uint32_t frameCount, double sampleRate, uint64_t timestampNanos);
// Copies the oldest unread block out; a block longer than `capacityFrames` is consumed and lost.
bool TsmVoiceMeterRingPop(TsmVoiceMeterRing* ring, float* destination, uint32_t capacityFrames,
                          TsmVoiceMeterBlockHeader* header);
// CLOCK_MONOTONIC_RAW in nanoseconds; 0 when the clock cannot be read.
uint64_t TsmVoiceMeterMonotonicTimeNanos(void);

#ifdef __cplusplus
}
#endif
