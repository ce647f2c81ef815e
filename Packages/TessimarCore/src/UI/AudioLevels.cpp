#include <TessimarCore/UI/AudioLevelMeter.h>
#include <TessimarCore/UI/AudioLevelSmoother.h>
#include <TessimarCore/UI/WaveformLevelsInterpolation.h>

#include <QElapsedTimer>

#include <algorithm>
#include <cmath>

namespace TessimarCore {

float AudioLevelMeter::normalizedLevel(float rms, float noiseFloorDB, float ceilingDB) {
    if (!(rms > 0) || !(ceilingDB > noiseFloorDB))
        return 0;
    const float level = (20 * std::log10(rms) - noiseFloorDB) / (ceilingDB - noiseFloorDB);
    return std::max(0.0f, std::min(level, 1.0f));
}

AudioLevelSmoother::AudioLevelSmoother(float decaySpeed, Clock clock)
    : m_decaySpeed(decaySpeed)
    , m_clock(std::move(clock)) {
    if (!m_clock) {
        m_clock = [] {
            static QElapsedTimer timer = [] {
                QElapsedTimer started;
                started.start();
                return started;
            }();
            return 1.0 + double(timer.nsecsElapsed()) / 1e9; // never 0, which means "no earlier update"
        };
    }
}

float AudioLevelSmoother::update(float rawLevel) {
    const double now = m_clock();
    const double previous = m_lastTime;
    m_lastTime = now;
    float raw = std::clamp(rawLevel, 0.0f, 1.0f);
    if (previous > 0 && raw <= m_level) {
        const float dt = std::max(0.0f, float(now - previous));
        raw = m_level + (raw - m_level) * (1 - std::exp(-m_decaySpeed * dt));
    }
    m_level = raw;
    return raw;
}

void AudioLevelSmoother::reset() {
    m_level = 0;
    m_lastTime = 0;
}

void WaveformLevelsInterpolation::retarget(const std::vector<double>& to, double at, double duration) {
    std::vector<double> snapshot(targetLevels.size());
    for (std::size_t i = 0; i < targetLevels.size(); ++i)
        snapshot[i] = level(at, int(i));
    startLevels = std::move(snapshot);
    targetLevels = to;
    startTime = at;
    endTime = at + std::max(0.0, duration);
}

double WaveformLevelsInterpolation::level(double at, int index) const {
    if (index < 0 || std::size_t(index) >= targetLevels.size())
        return 0;
    const double target = targetLevels[std::size_t(index)];
    if (!(startTime < endTime) || std::size_t(index) >= startLevels.size())
        return target;
    const double start = startLevels[std::size_t(index)];
    return start + (target - start) * std::clamp((at - startTime) / (endTime - startTime), 0.0, 1.0);
}

} // namespace TessimarCore
