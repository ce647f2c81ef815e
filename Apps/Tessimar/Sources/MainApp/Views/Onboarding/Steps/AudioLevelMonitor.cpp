#include <CommonKit/LogKit.h>
#include <TessimarCore/Services/Audio/AudioCaptureStopReceipt.h>

#include <QPointer>

#include <MainApp/Views/Onboarding/Steps/AudioLevelMonitor.h>
#include <exception>

namespace OrvoKeyboard {

using TessimarCore::AudioRecorder;

namespace {

const CommonKit::LogCategory audioLevelMonitorLog{QStringLiteral("Onboarding.MicTest")};

QCoro::Task<> waitForStop(std::shared_ptr<TessimarCore::AudioCaptureStopReceipt> receipt) {
    if (receipt)
        co_await receipt->wait();
}

} // namespace

AudioLevelMonitor::AudioLevelMonitor(Collaborators collaborators, QObject* parent)
    : QObject(parent)
    , m_mode(collaborators.mode.value_or(AppRuntime::mode()))
    , m_recorder(
          std::make_unique<AudioRecorder>(AudioRecorder::Format::wav, std::move(collaborators.recorder)))
    , m_levelSmoother(decaySpeed, std::move(collaborators.clock)) {}

AudioLevelMonitor::~AudioLevelMonitor() {
    stopMonitoring();
}

QList<float> AudioLevelMonitor::spectralResidualList() const {
    return m_spectralResiduals ? QList<float>(m_spectralResiduals->cbegin(), m_spectralResiduals->cend())
                               : QList<float>();
}

void AudioLevelMonitor::setLevel(float level) {
    if (level == m_normalizedLevel)
        return;
    m_normalizedLevel = level;
    Q_EMIT levelChanged();
}

void AudioLevelMonitor::setSpectralResiduals(const std::optional<std::vector<float>>& residuals) {
    if (residuals == m_spectralResiduals)
        return;
    m_spectralResiduals = residuals;
    Q_EMIT levelChanged();
}

void AudioLevelMonitor::setError(std::optional<AudioMonitorError> error) {
    if (error.has_value() == m_error.has_value())
        return;
    m_error = error;
    Q_EMIT errorChanged();
}

void AudioLevelMonitor::startMonitoring(const QString& selectedUID) {
    stopMonitoring();
    if (m_mode == AppRuntime::Mode::preview)
        return;
    const qint64 generation = m_generation;
    // Every earlier attempt still running: one cancelled before it began never runs to wait for its own
    // predecessor.
    m_attempts.removeIf([](const CommonKit::TaskHandle& attempt) { return attempt.isFinished(); });
    const QList<CommonKit::TaskHandle> previous = m_attempts;
    m_startTask = CommonKit::launch(
        this, [this, generation, previous, selectedUID](CommonKit::CancellationToken token) {
            return runStart(generation, previous, selectedUID, token);
        });
    m_attempts.append(*m_startTask);
}

QCoro::Task<> AudioLevelMonitor::runStart(qint64 generation, QList<CommonKit::TaskHandle> previous,
                                          QString selectedUID, CommonKit::CancellationToken token) {
    const QPointer<AudioLevelMonitor> self(this);
    // Attempts never overlap: those before have started and, when superseded, released the device.
    for (const CommonKit::TaskHandle& attempt : previous)
        co_await attempt.finished();
    if (!self || m_generation != generation || token.isCancelled())
        co_return;
    setError(std::nullopt);
    m_recorder->preferredInputDeviceUID = selectedUID;
    m_recorder->onAudioLevelUpdate = [self, generation](float level) {
        if (self && self->m_generation == generation)
            self->setLevel(self->m_levelSmoother.update(level));
    };
    m_recorder->onSpectralResidualsUpdate = [self,
                                             generation](const std::optional<std::vector<float>>& residuals) {
        if (self && self->m_generation == generation)
            self->setSpectralResiduals(residuals);
    };
    bool failed = false;
    try {
        co_await m_recorder->startStreaming(false);
    } catch (const std::exception&) {
        // Its own description is neither logged nor shown.
        failed = true;
    }
    if (!self)
        co_return;
    const bool current = m_generation == generation && !token.isCancelled();
    if (failed || !current) {
        m_recorder->cancelStreaming();
        if (failed && current) {
            setError(AudioMonitorError::noAudioInput);
            CommonKit::logError(QStringLiteral("Could not monitor selected audio input"),
                                audioLevelMonitorLog);
        }
        co_await waitForStop(m_recorder->captureStopReceipt());
        co_return;
    }
    CommonKit::logInfo(QStringLiteral("Audio monitoring started on selected input"), audioLevelMonitorLog);
    Q_EMIT monitoringStarted();
}

void AudioLevelMonitor::stopMonitoring() {
    ++m_generation;
    // The handle stays, so the next start waits for this one.
    if (m_startTask)
        m_startTask->cancel();
    m_recorder->onAudioLevelUpdate = nullptr;
    m_recorder->onSpectralResidualsUpdate = nullptr;
    m_recorder->cancelStreaming();
    setLevel(0);
    setSpectralResiduals(std::nullopt);
    m_levelSmoother.reset();
}

} // namespace OrvoKeyboard
