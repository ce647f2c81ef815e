#pragma once

#include <memory>
#include <optional>
#include <span>
#include <vector>

struct kiss_fftr_state;

namespace TessimarCore {

// Measures the energy of a 512-sample, 16 kHz frame in a few frequency bands (pre-emphasis, Hann
// window, real FFT) and reduces band levels to residuals around their mean.
class VoiceSpectralAnalyzer {
public:
    struct Band {
        double lowerFrequency = 0;
        double upperFrequency = 0;
        friend bool operator==(const Band&, const Band&) = default;
    };

    static constexpr int frameCount = 512;
    static constexpr int binCount = 256;

    // 80-315, 315-630, 630-1250, 1250-2500 and 2500-7500 Hz: the bands the recorder meters.
    static const std::vector<Band>& speechBands();
    // Centres of the seven default triangular filters.
    static const std::vector<double>& bandCenters();

    // Without bands, seven triangular filters; otherwise one range filter per band. Nothing when a band is
    // invalid (not finite, negative, empty, above 8 kHz) or covers no FFT bin, or the FFT cannot be set up.
    static std::unique_ptr<VoiceSpectralAnalyzer> make(const std::optional<std::vector<Band>>& bands);
    ~VoiceSpectralAnalyzer();
    VoiceSpectralAnalyzer(const VoiceSpectralAnalyzer&) = delete;
    VoiceSpectralAnalyzer& operator=(const VoiceSpectralAnalyzer&) = delete;

    std::size_t bandCount() const { return m_filterWeights.size(); }
    // One dB value per band for exactly 512 samples; nothing for any other count.
    std::optional<std::vector<float>> analyzeBandDecibels(std::span<const float> samples);
    // (x - mean) / (|x - mean| + 8) per band after flooring 60 dB below the loudest; nothing when the
    // count is wrong or a value is not finite.
    std::optional<std::vector<float>> residuals(const std::vector<float>& bandDecibels) const;

    const std::vector<std::vector<float>>& filterWeights() const { return m_filterWeights; }

private:
    VoiceSpectralAnalyzer() = default;

    kiss_fftr_state* m_fft = nullptr;
    std::vector<std::vector<float>> m_filterWeights;
    std::vector<float> m_filterWeightSums;
    std::vector<float> m_window;
    std::vector<float> m_windowed;
    std::vector<float> m_power;
    std::vector<float> m_bandDB;
    struct Spectrum;
    std::unique_ptr<Spectrum> m_spectrum;
};

} // namespace TessimarCore
