#include <TessimarCore/Services/Metering/VoiceMeterResampler.h>

#include <cmath>
#include <speex/speex_resampler.h>

namespace TessimarCore {

VoiceMeterResampler::~VoiceMeterResampler() {
    reset();
}

void VoiceMeterResampler::reset() {
    if (m_converter)
        speex_resampler_destroy(m_converter);
    m_converter = nullptr;
    m_sourceSampleRate = 0;
    m_outputBuffer.clear();
}

bool VoiceMeterResampler::configureIfNeeded(double sampleRate) {
    if (m_converter && std::fabs(m_sourceSampleRate - sampleRate) < 1)
        return true;
    reset();
    if (!std::isfinite(sampleRate) || sampleRate < 1 || sampleRate > 1e6)
        return false;
    int error = 0;
    m_converter = speex_resampler_init(1, static_cast<spx_uint32_t>(std::lround(sampleRate)), 16000,
                                       SPEEX_RESAMPLER_QUALITY_VOIP, &error);
    if (!m_converter || error != RESAMPLER_ERR_SUCCESS) {
        reset();
        return false;
    }
    speex_resampler_skip_zeros(m_converter);
    m_sourceSampleRate = sampleRate;
    m_outputBuffer.resize(std::size_t(std::ceil(maximumInputFrames * 16000.0 / sampleRate)) + 64);
    return true;
}

void VoiceMeterResampler::withSamples(std::span<const float> samples, double sampleRate,
                                      const std::function<void(std::span<const float>)>& body) {
    if (std::fabs(sampleRate - 16000) < 1) {
        body(samples);
        return;
    }
    if (samples.size() > std::size_t(maximumInputFrames) || !configureIfNeeded(sampleRate))
        return;
    spx_uint32_t inputFrames = static_cast<spx_uint32_t>(samples.size());
    spx_uint32_t outputFrames = static_cast<spx_uint32_t>(m_outputBuffer.size());
    if (speex_resampler_process_float(m_converter, 0, samples.data(), &inputFrames, m_outputBuffer.data(),
                                      &outputFrames) != RESAMPLER_ERR_SUCCESS ||
        outputFrames == 0)
        return;
    body(std::span<const float>(m_outputBuffer.data(), outputFrames));
}

} // namespace TessimarCore
