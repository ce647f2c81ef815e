#pragma once

#include <TessimarCore/UI/WaveformLevelsInterpolation.h>

#include <QList>
#include <QObject>

#include <functional>
#include <optional>
#include <vector>

namespace TessimarCore {

// The bar heights behind WaveformView.qml: the level and the spectral residuals set new targets (from
// VoiceSpectralMeterMixer) and the bars glide there over 1/30 s; with reduce motion the bars are the
// plain envelope times the level and nothing animates. The view asks for the heights at every frame.
class WaveformViewModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(float audioLevel READ audioLevel WRITE setAudioLevel NOTIFY levelsChanged)
    Q_PROPERTY(
        QList<float> spectralResiduals READ spectralResiduals WRITE setSpectralResiduals NOTIFY levelsChanged)
    Q_PROPERTY(int barCount READ barCount WRITE setBarCount NOTIFY levelsChanged)
    Q_PROPERTY(bool reduceMotion READ reduceMotion WRITE setReduceMotion NOTIFY levelsChanged)

public:
    using Clock = std::function<double()>; // seconds

    explicit WaveformViewModel(QObject* parent = nullptr, Clock clock = {});

    float audioLevel() const { return m_audioLevel; }
    void setAudioLevel(float level);
    // Empty: no spectral shape is known.
    QList<float> spectralResiduals() const;
    void setSpectralResiduals(const QList<float>& residuals);
    void setSpectralResiduals(const std::optional<std::vector<float>>& residuals);
    int barCount() const { return m_barCount; }
    void setBarCount(int count);
    bool reduceMotion() const { return m_reduceMotion; }
    void setReduceMotion(bool reduceMotion);

    // The height fraction (0...1) of every bar at `time` (the clock's seconds; now when negative).
    Q_INVOKABLE QList<qreal> levelsAt(double time = -1) const;

Q_SIGNALS:
    void levelsChanged();

private:
    void retargetLevels();
    std::vector<double> targetLevels() const;

    Clock m_clock;
    float m_audioLevel = 0;
    std::optional<std::vector<float>> m_spectralResiduals;
    int m_barCount = 7;
    bool m_reduceMotion = false;
    WaveformLevelsInterpolation m_interpolation;
};

} // namespace TessimarCore
