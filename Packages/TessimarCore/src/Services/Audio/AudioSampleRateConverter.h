#pragma once

#include <memory>
#include <span>
#include <vector>

namespace TessimarCore {

// Resamples mono float audio with FFmpeg's resampler. The resampler keeps a few samples of history, so
// the output of one call may lag its input; drain() returns what is still held at the end. Not
// thread-safe.
class AudioSampleRateConverter {
public:
    // Throws Mp4AudioError (encodingFailed).
    AudioSampleRateConverter(int inputRate, int outputRate);
    AudioSampleRateConverter(const AudioSampleRateConverter&) = delete;
    AudioSampleRateConverter& operator=(const AudioSampleRateConverter&) = delete;
    ~AudioSampleRateConverter();

    // The frames a call with `inputFrames` frames yields at most: inputFrames × outputRate / inputRate,
    // truncated, plus one.
    int outputCapacity(int inputFrames) const;
    // At most outputCapacity(input.size()) frames; anything more stays held for the next call. Throws
    // Mp4AudioError (encodingFailed).
    std::vector<float> convert(std::span<const float> input);
    std::vector<float> drain();

private:
    struct Private;
    std::unique_ptr<Private> d;
};

} // namespace TessimarCore
