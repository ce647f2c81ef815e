#include <TessimarCore/UI/VoiceSpectralMeterMixer.h>

#include <algorithm>
#include <cmath>
#include <numeric>

namespace TessimarCore::VoiceSpectralMeterMixer {

std::vector<double> envelope(int barCount) {
    std::vector<double> shape(std::size_t(std::max(0, barCount)));
    if (barCount == 1) {
        shape[0] = 1;
        return shape;
    }
    const double centre = (barCount - 1) * 0.5;
    for (int i = 0; i < barCount; ++i)
        shape[std::size_t(i)] = 1 - 0.4 * std::min(std::fabs(i - centre) / std::max(1.0, centre), 1.0);
    return shape;
}

std::vector<double> levels(float globalLevel, const std::optional<std::vector<float>>& residuals,
                           int barCount, float mix, bool reduceMotion) {
    const float g = std::clamp(globalLevel, 0.0f, 1.0f);
    std::vector<double> shape = envelope(barCount);
    const bool fallback =
        g == 0 || !residuals || reduceMotion || int(residuals->size()) != barCount ||
        !std::all_of(residuals->begin(), residuals->end(), [](float r) { return std::isfinite(r); });
    if (fallback) {
        for (double& value : shape)
            value *= g;
        return shape;
    }
    const double meanResidual =
        std::accumulate(residuals->begin(), residuals->end(), 0.0) / double(residuals->size());
    std::vector<double> profile(residuals->size());
    for (std::size_t k = 0; k < profile.size(); ++k)
        profile[k] = std::max(0.15, 1 + 0.85 * ((*residuals)[k] - meanResidual));
    const double shapeTotal = std::accumulate(shape.begin(), shape.end(), 0.0);
    const double profileTotal = std::accumulate(profile.begin(), profile.end(), 0.0);
    const float t = std::clamp((g - 0.04f) / (0.15f - 0.04f), 0.0f, 1.0f);
    const double blend = (3 - 2 * double(t)) * double(t) * double(t) * std::clamp(double(mix), 0.0, 1.0);
    std::vector<double> out(shape.size());
    for (std::size_t k = 0; k < out.size(); ++k) {
        const double q = profile[k] * shapeTotal / std::max(1e-6, profileTotal);
        out[k] = (shape[k] + (q - shape[k]) * blend) * g;
    }
    return redistributeClippedLevels(std::move(out), shapeTotal * g);
}

std::vector<double> redistributeClippedLevels(std::vector<double> levels, double preservingTotal) {
    for (double& value : levels)
        value = std::clamp(value, 0.0, 1.0);
    const double remaining =
        std::max(0.0, preservingTotal - std::accumulate(levels.begin(), levels.end(), 0.0));
    double headroom = 0;
    for (const double value : levels)
        headroom += 1 - value;
    if (remaining > 1e-6 && headroom > 1e-6)
        for (double& value : levels)
            value += (1 - value) / headroom * remaining;
    return levels;
}

} // namespace TessimarCore::VoiceSpectralMeterMixer
