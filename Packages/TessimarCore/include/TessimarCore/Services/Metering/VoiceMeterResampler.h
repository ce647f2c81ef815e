#pragma once

#include <functional>
#include <span>
#include <vector>

struct SpeexResamplerState_;

namespace TessimarCore {

// Converts mono float blocks of the capture rate to 16 kHz for the spectral meter (speexdsp). The
// converter is rebuilt only when the rate moves by 1 Hz or more.
class VoiceMeterResampler {
public:
    static constexpr int maximumInputFrames = 8192;

    VoiceMeterResampler() = default;
    VoiceMeterResampler(const VoiceMeterResampler&) = delete;
    VoiceMeterResampler& operator=(const VoiceMeterResampler&) = delete;
    ~VoiceMeterResampler();

    // Calls `body` with the block at 16 kHz (the block itself when it already is); a block that cannot be
    // converted is dropped.
    void withSamples(std::span<const float> samples, double sampleRate,
                     const std::function<void(std::span<const float>)>& body);
    void reset();
    double sourceSampleRate() const { return m_sourceSampleRate; }

private:
    bool configureIfNeeded(double sampleRate);

    double m_sourceSampleRate = 0;
    SpeexResamplerState_* m_converter = nullptr;
    std::vector<float> m_outputBuffer;
};

} // namespace TessimarCore
