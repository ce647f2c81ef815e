#pragma once

#include <TessimarCore/Services/Audio/AudioCaptureStopReceipt.h>
#include <TessimarCore/Services/Audio/AudioRecorder.h>

#include <QCoroTask>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QObject;

namespace TessimarCore {

class CaptureHandoff;
class PulseCaptureSession;
class VoiceSpectralMeterPipeline;

// The PulseAudio side of the recorder's streaming capture. A start connects, resolves the source and
// starts the record stream with its spectral meter on the blocking start queue, under a watchdog; this
// object then owns the running session and tears it down in the order its callback needs. A start the
// watchdog gave up on belongs to its worker, which releases it and completes the capture's stop receipt;
// until then the next capture cannot open one. The meter's results come back to the context's thread
// while this object lives. Lives on the recorder's thread (the context's).
class PulseCaptureBackend {
public:
    using ResidualsHandler = std::function<void(const std::optional<std::vector<float>>&)>;

    PulseCaptureBackend(const AudioRecorder::Dependencies& dependencies,
                        std::shared_ptr<CaptureHandoff> handoff, QObject* context,
                        ResidualsHandler onResiduals);
    PulseCaptureBackend(const PulseCaptureBackend&) = delete;
    PulseCaptureBackend& operator=(const PulseCaptureBackend&) = delete;
    // Stops a running stream, then its meter.
    ~PulseCaptureBackend();

    bool isRunning() const { return m_session != nullptr; }
    bool isStartInFlight() const { return m_startInFlight; }
    const std::shared_ptr<AudioCaptureStopReceipt>& stopReceipt() const { return m_stopReceipt; }

    // Throws AudioRecorderError while the last capture has not confirmed its stop; otherwise opens the
    // receipt of the next one.
    void openStopReceipt();
    // After a failed start: completes the receipt unless an abandoned worker now holds it.
    void completeStopReceiptOfFailedStart();

    // Starts the stream whose audio the hand-off carries under `epoch`. Throws AudioRecorderError; returns
    // without a capture when the context went away meanwhile.
    QCoro::Task<> start(quint64 epoch, std::optional<PreparedAudioInput> prepared, QString preference);
    // Stops the meter, then the stream, and completes the receipt; during a start, the start does it once
    // it returns.
    void teardown();

    // The level of each buffer handed over (the recorder's drain): the first with signal is logged.
    void noteLevel(float level) {
        if (level > 0 && !m_firstSignalLogged && m_captureStartDate)
            logFirstSignal(level);
    }

private:
    struct Relay;

    void startSpectralMeter();
    void cleanUpFailedStart();
    void detachWithoutRelease();
    void logFirstSignal(float level);
    double now() const { return m_dependencies.clock(); }

    const AudioRecorder::Dependencies m_dependencies;
    const std::shared_ptr<CaptureHandoff> m_handoff;
    QObject* const m_context;
    const ResidualsHandler m_onResiduals;
    std::shared_ptr<Relay> m_relay;

    std::shared_ptr<AudioCaptureStopReceipt> m_stopReceipt;
    std::unique_ptr<PulseCaptureSession> m_session;
    std::shared_ptr<VoiceSpectralMeterPipeline> m_spectralPipeline;
    std::optional<quint32> m_spectralEpoch;
    std::optional<double> m_captureStartDate;
    bool m_firstSignalLogged = false;
    bool m_startInFlight = false;
    bool m_teardownRequested = false;
    bool m_stopUnknown = false;
};

} // namespace TessimarCore
