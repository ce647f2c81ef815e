#pragma once

#include <CommonKit/CancellationToken.h>
#include <CommonKit/TaskLauncher.h>
#include <Shared/Config/AppRuntime.h>
#include <TessimarCore/Services/Audio/AudioRecorder.h>
#include <TessimarCore/UI/AudioLevelSmoother.h>

#include <QCoroTask>
#include <QList>
#include <QObject>
#include <QString>

#include <memory>
#include <optional>
#include <vector>

namespace OrvoKeyboard {

// Why the microphone test shows no meter.
enum class AudioMonitorError { noAudioInput };

// The microphone test's capture: one streaming run of the dictation's recorder on the chosen device, kept
// only to show its level (smoothed: it rises at once and falls with a time constant of 0.125 s) and its
// spectral residuals; no audio is kept, sent or written. Starts never overlap: each waits until the one
// before it has started and, when superseded, cancelled its capture and seen the device released. Every
// stop starts a new generation, and a late result or level of an older one changes nothing. A failed start
// of the current generation sets `noAudioInput`, which stays until the next start begins. Main thread only.
class AudioLevelMonitor : public QObject {
    Q_OBJECT
    Q_PROPERTY(float normalizedLevel READ normalizedLevel NOTIFY levelChanged)
    Q_PROPERTY(QList<float> spectralResiduals READ spectralResidualList NOTIFY levelChanged)
    Q_PROPERTY(bool hasError READ hasError NOTIFY errorChanged)

public:
    static constexpr float decaySpeed = 8.0f;

    struct Collaborators {
        // Default AppRuntime::mode(); a preview captures nothing.
        std::optional<AppRuntime::Mode> mode;
        // The recorder's connection and timing.
        TessimarCore::AudioRecorder::Dependencies recorder;
        // The smoother's monotonic seconds; default the media clock.
        TessimarCore::AudioLevelSmoother::Clock clock;
    };

    explicit AudioLevelMonitor(Collaborators collaborators, QObject* parent = nullptr);
    ~AudioLevelMonitor() override;

    float normalizedLevel() const { return m_normalizedLevel; }
    const std::optional<std::vector<float>>& spectralResiduals() const { return m_spectralResiduals; }
    QList<float> spectralResidualList() const;
    const std::optional<AudioMonitorError>& error() const { return m_error; }
    bool hasError() const { return m_error.has_value(); }
    qint64 generation() const { return m_generation; }
    TessimarCore::AudioRecorder& recorder() { return *m_recorder; }
    const TessimarCore::AudioLevelSmoother& smoother() const { return m_levelSmoother; }
    // The latest start attempt, while there is one.
    const std::optional<CommonKit::TaskHandle>& startTask() const { return m_startTask; }

    // Starts capturing from `selectedUID` ("system_default" or a device's UID) on a later turn; returns at
    // once.
    void startMonitoring(const QString& selectedUID);
    // Stops the capture and clears the level and residuals; the error stays.
    void stopMonitoring();

Q_SIGNALS:
    void levelChanged();
    void errorChanged();
    // The capture of the current generation started.
    void monitoringStarted();

private:
    QCoro::Task<> runStart(qint64 generation, QList<CommonKit::TaskHandle> previous, QString selectedUID,
                           CommonKit::CancellationToken token);
    void setLevel(float level);
    void setSpectralResiduals(const std::optional<std::vector<float>>& residuals);
    void setError(std::optional<AudioMonitorError> error);

    AppRuntime::Mode m_mode;
    std::unique_ptr<TessimarCore::AudioRecorder> m_recorder;
    std::optional<CommonKit::TaskHandle> m_startTask;
    // The attempts that may still run, oldest first.
    QList<CommonKit::TaskHandle> m_attempts;
    qint64 m_generation = 0;
    TessimarCore::AudioLevelSmoother m_levelSmoother;
    float m_normalizedLevel = 0;
    std::optional<std::vector<float>> m_spectralResiduals;
    std::optional<AudioMonitorError> m_error;
};

} // namespace OrvoKeyboard
