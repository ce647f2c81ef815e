#include <TessimarCore/Services/Metering/VoiceSpectralAnalyzer.h>

#include <algorithm>
#include <cmath>
#include <kiss_fftr.h>
#include <numbers>
#include <numeric>

namespace TessimarCore {

struct VoiceSpectralAnalyzer::Spectrum {
    kiss_fft_cpx bins[frameCount / 2 + 1];
};

namespace {

constexpr double binWidth = 16000.0 / VoiceSpectralAnalyzer::frameCount; // 31.25 Hz

using Filters = std::vector<std::vector<float>>;

Filters rangeFilters(const std::vector<VoiceSpectralAnalyzer::Band>& bands) {
    Filters filters;
    for (std::size_t i = 0; i < bands.size(); ++i) {
        std::vector<float> weights(VoiceSpectralAnalyzer::binCount, 0.0f);
        const bool last = i + 1 == bands.size();
        for (int k = 1; k < VoiceSpectralAnalyzer::binCount; ++k) {
            const double f = k * binWidth;
            const bool inside = f >= bands[i].lowerFrequency &&
                                (last ? f <= bands[i].upperFrequency : f < bands[i].upperFrequency);
            weights[std::size_t(k)] = inside ? 1.0f : 0.0f;
        }
        filters.push_back(std::move(weights));
    }
    return filters;
}

Filters triangularFilters() {
    const auto& centres = VoiceSpectralAnalyzer::bandCenters();
    Filters filters;
    for (std::size_t i = 0; i < centres.size(); ++i) {
        const double centre = centres[i];
        const double lower = i == 0 ? 80.0 : centres[i - 1];
        const double upper = i + 1 == centres.size() ? 7500.0 : centres[i + 1];
        std::vector<float> weights(VoiceSpectralAnalyzer::binCount, 0.0f);
        for (int k = 1; k < VoiceSpectralAnalyzer::binCount; ++k) {
            const double f = k * binWidth;
            double w = 0;
            if (f >= lower && f <= centre)
                w = (f - lower) / (centre - lower);
            else if (f > centre && f <= upper)
                w = (upper - f) / (upper - centre);
            weights[std::size_t(k)] = static_cast<float>(w);
        }
        filters.push_back(std::move(weights));
    }
    return filters;
}

bool validBand(const VoiceSpectralAnalyzer::Band& band) {
    return std::isfinite(band.lowerFrequency) && std::isfinite(band.upperFrequency) &&
           band.lowerFrequency >= 0 && band.upperFrequency > band.lowerFrequency &&
           band.upperFrequency <= 8000;
}

} // namespace

const std::vector<VoiceSpectralAnalyzer::Band>& VoiceSpectralAnalyzer::speechBands() {
    static const std::vector<Band> bands{{80, 315}, {315, 630}, {630, 1250}, {1250, 2500}, {2500, 7500}};
    return bands;
}

const std::vector<double>& VoiceSpectralAnalyzer::bandCenters() {
    static const std::vector<double> centres{125, 250, 500, 1000, 2000, 3500, 6000};
    return centres;
}

std::unique_ptr<VoiceSpectralAnalyzer>
VoiceSpectralAnalyzer::make(const std::optional<std::vector<Band>>& bands) {
    std::unique_ptr<VoiceSpectralAnalyzer> analyzer(new VoiceSpectralAnalyzer);
    analyzer->m_fft = kiss_fftr_alloc(frameCount, 0, nullptr, nullptr);
    if (!analyzer->m_fft)
        return nullptr;
    analyzer->m_spectrum = std::make_unique<Spectrum>();
    analyzer->m_window.resize(frameCount);
    for (int n = 0; n < frameCount; ++n)
        analyzer->m_window[std::size_t(n)] =
            static_cast<float>(0.5 * (1 - std::cos(2 * std::numbers::pi * n / frameCount)));
    analyzer->m_windowed.assign(frameCount, 0.0f);
    analyzer->m_power.assign(binCount, 0.0f);

    if (!bands) {
        analyzer->m_filterWeights = triangularFilters();
    } else {
        if (bands->empty() || !std::all_of(bands->begin(), bands->end(), validBand))
            return nullptr;
        analyzer->m_filterWeights = rangeFilters(*bands);
    }
    for (const auto& weights : analyzer->m_filterWeights) {
        const float sum = std::accumulate(weights.begin(), weights.end(), 0.0f);
        if (!(sum > 0))
            return nullptr;
        analyzer->m_filterWeightSums.push_back(sum);
    }
    analyzer->m_bandDB.assign(analyzer->m_filterWeights.size(), 0.0f);
    return analyzer;
}

VoiceSpectralAnalyzer::~VoiceSpectralAnalyzer() {
    kiss_fftr_free(m_fft);
}

std::optional<std::vector<float>> VoiceSpectralAnalyzer::analyzeBandDecibels(std::span<const float> samples) {
    if (samples.size() != std::size_t(frameCount))
        return std::nullopt;
    // Pre-emphasis, then the window.
    m_windowed[0] = samples[0] * m_window[0];
    for (std::size_t n = 1; n < std::size_t(frameCount); ++n)
        m_windowed[n] = (samples[n] - 0.95f * samples[n - 1]) * m_window[n];
    kiss_fftr(m_fft, m_windowed.data(), m_spectrum->bins);
    for (std::size_t k = 0; k < std::size_t(binCount); ++k)
        m_power[k] =
            m_spectrum->bins[k].r * m_spectrum->bins[k].r + m_spectrum->bins[k].i * m_spectrum->bins[k].i;
    m_power[0] = 0;
    for (std::size_t band = 0; band < m_filterWeights.size(); ++band) {
        const auto& weights = m_filterWeights[band];
        float energy = 0;
        for (std::size_t k = 0; k < std::size_t(binCount); ++k)
            energy += m_power[k] * weights[k];
        const float mean = energy / std::max(1e-6f, m_filterWeightSums[band]);
        m_bandDB[band] = 10.0f * std::log10(std::max(1e-12f, mean));
    }
    return m_bandDB;
}

std::optional<std::vector<float>>
VoiceSpectralAnalyzer::residuals(const std::vector<float>& bandDecibels) const {
    if (bandDecibels.size() != m_filterWeights.size() ||
        !std::all_of(bandDecibels.begin(), bandDecibels.end(), [](float v) { return std::isfinite(v); }))
        return std::nullopt;
    const float loudest =
        bandDecibels.empty() ? 0.0f : *std::max_element(bandDecibels.begin(), bandDecibels.end());
    const float floor = loudest - 60.0f;
    std::vector<float> floored(bandDecibels.size());
    std::transform(bandDecibels.begin(), bandDecibels.end(), floored.begin(),
                   [floor](float v) { return std::max(v, floor); });
    const float mean = std::accumulate(floored.begin(), floored.end(), 0.0f) / float(floored.size());
    std::vector<float> result(floored.size());
    std::transform(floored.begin(), floored.end(), result.begin(), [mean](float x) {
        const float d = x - mean;
        return d / (std::fabs(d) + 8.0f);
    });
    return result;
}

} // namespace TessimarCore
