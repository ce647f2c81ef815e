#include "ViewResources.h"

#include <TessimarCore/UI/VoiceSpectralMeterMixer.h>
#include <TessimarCore/UI/WaveformViewModel.h>

#include <QDateTime>

#include <algorithm>

namespace TessimarCore {

WaveformViewModel::WaveformViewModel(QObject* parent, Clock clock)
    : QObject(parent)
    , m_clock(std::move(clock)) {
    ensureViewResources();
    if (!m_clock)
        m_clock = [] { return double(QDateTime::currentMSecsSinceEpoch()) / 1000.0; };
    // The first frame shows the target at once.
    m_interpolation.startLevels = m_interpolation.targetLevels = targetLevels();
}

std::vector<double> WaveformViewModel::targetLevels() const {
    return VoiceSpectralMeterMixer::levels(m_audioLevel, m_spectralResiduals, m_barCount, 1, false);
}

void WaveformViewModel::retargetLevels() {
    m_interpolation.retarget(targetLevels(), m_clock(), 1.0 / 30);
    Q_EMIT levelsChanged();
}

void WaveformViewModel::setAudioLevel(float level) {
    if (level == m_audioLevel)
        return;
    m_audioLevel = level;
    retargetLevels();
}

QList<float> WaveformViewModel::spectralResiduals() const {
    return m_spectralResiduals ? QList<float>(m_spectralResiduals->begin(), m_spectralResiduals->end())
                               : QList<float>();
}

void WaveformViewModel::setSpectralResiduals(const std::optional<std::vector<float>>& residuals) {
    if (residuals == m_spectralResiduals)
        return;
    m_spectralResiduals = residuals;
    retargetLevels();
}

void WaveformViewModel::setSpectralResiduals(const QList<float>& residuals) {
    setSpectralResiduals(residuals.isEmpty()
                             ? std::nullopt
                             : std::optional(std::vector<float>(residuals.begin(), residuals.end())));
}

void WaveformViewModel::setBarCount(int count) {
    if (count == m_barCount)
        return;
    m_barCount = std::max(0, count);
    retargetLevels();
}

void WaveformViewModel::setReduceMotion(bool reduceMotion) {
    if (reduceMotion == m_reduceMotion)
        return;
    m_reduceMotion = reduceMotion;
    Q_EMIT levelsChanged();
}

QList<qreal> WaveformViewModel::levelsAt(double time) const {
    QList<qreal> levels;
    if (m_reduceMotion) {
        for (const double shape : VoiceSpectralMeterMixer::envelope(m_barCount))
            levels.append(shape * std::clamp(double(m_audioLevel), 0.0, 1.0));
        return levels;
    }
    const double at = time < 0 ? m_clock() : time;
    for (int i = 0; i < m_barCount; ++i)
        levels.append(m_interpolation.level(at, i));
    return levels;
}

} // namespace TessimarCore
