#pragma once

#include <functional>

namespace TessimarCore {

// A level that rises at once and falls exponentially (`decaySpeed` per second; 8 closes 63 % of a fall
// in 125 ms). The clock is monotonic seconds; tests pass their own.
class AudioLevelSmoother {
public:
    using Clock = std::function<double()>;

    explicit AudioLevelSmoother(float decaySpeed, Clock clock = {});

    float update(float rawLevel);
    void reset();
    float level() const { return m_level; }
    float decaySpeed() const { return m_decaySpeed; }

private:
    float m_decaySpeed;
    Clock m_clock;
    double m_lastTime = 0;
    float m_level = 0;
};

} // namespace TessimarCore
