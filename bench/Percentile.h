#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <vector>

// The value below which `fraction` of the samples lie, interpolated between neighbours; 0 for none.
inline double percentile(std::vector<double> samples, double fraction) {
    if (samples.empty())
        return 0;
    std::sort(samples.begin(), samples.end());
    const double rank = fraction * double(samples.size() - 1);
    const auto below = std::size_t(std::floor(rank));
    const std::size_t above = std::min(below + 1, samples.size() - 1);
    return samples[below] + (samples[above] - samples[below]) * (rank - double(below));
}
