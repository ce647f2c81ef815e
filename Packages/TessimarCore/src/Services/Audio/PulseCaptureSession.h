#pragma once

#include "CaptureHandoff.h"

#include <TessimarCore/Services/Audio/PCMStreamFormat.h>
#include <TessimarCore/Services/Audio/PulseAudioConnection.h>
#include <TessimarCore/Services/Audio/PulseSourceInfo.h>

#include <QString>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <vector>

struct pa_stream;
struct SpeexResamplerState_;

namespace TessimarCore {

class VoiceSpectralMeterPipeline;

// One running record stream and everything its callback touches: the device format, the preallocated
// working buffers, the resampler to 16 kHz and the meter ring. The callback runs on the connection's
// thread and never locks or allocates; it reads nothing of the recorder, only this object and the
// shared hand-off. Whoever owns the session (the recorder, or the worker of an abandoned start)
// releases it; the stream is always stopped before its buffers are freed.
class PulseCaptureSession {
public:
    static constexpr std::uint32_t maximumFramesPerPass = 16384;

    struct Timings {
        double connectSeconds = 0;
        double streamSeconds = 0;
    };

    PulseCaptureSession(std::shared_ptr<PulseAudioConnection> connection, PulseSourceInfo source,
                        quint64 epoch, std::shared_ptr<CaptureHandoff> handoff,
                        std::shared_ptr<VoiceSpectralMeterPipeline> spectralMeter);
    PulseCaptureSession(const PulseCaptureSession&) = delete;
    PulseCaptureSession& operator=(const PulseCaptureSession&) = delete;
    ~PulseCaptureSession();

    // Builds the converter and the working buffers for the source's format. Throws AudioRecorderError.
    void prepare();
    // Blocking (the start queue): prepares, then creates and connects the record stream with a fragment
    // of about 20 ms and waits until it runs. Throws AudioRecorderError.
    void start(std::chrono::milliseconds readyTimeout);

    // Teardown steps, in this order.
    void stopStream();       // no callback runs once this returns
    void releaseCallbacks(); // the stream keeps no pointer to this object
    void disposeStream();
    void disposeConverter();

    const PCMStreamFormat& format() const { return m_format; }
    const PulseSourceInfo& source() const { return m_source; }
    QString boundDeviceName() const { return m_boundDeviceName; }
    std::uint32_t bufferCount() const { return 1; } // the server always delivers interleaved frames
    const std::shared_ptr<VoiceSpectralMeterPipeline>& spectralMeter() const { return m_spectralMeter; }

    // The per-buffer work, public so benchmarks and tests can feed it directly.
    void process(const void* data, std::size_t bytes);

private:
    static void onStreamState(pa_stream* stream, void* userdata);
    static void onStreamRead(pa_stream* stream, std::size_t length, void* userdata);
    void processPass(const unsigned char* data, std::uint32_t frames);

    const std::shared_ptr<PulseAudioConnection> m_connection;
    const PulseSourceInfo m_source;
    const quint64 m_epoch;
    const std::shared_ptr<CaptureHandoff> m_handoff;
    const std::shared_ptr<VoiceSpectralMeterPipeline> m_spectralMeter;

    PCMStreamFormat m_format;
    int m_requestedSampleFormat = 0;
    pa_stream* m_stream = nullptr;
    bool m_streamStopped = false;
    SpeexResamplerState_* m_resampler = nullptr;
    std::vector<float> m_downmix;
    std::vector<float> m_resampled;
    std::vector<qint16> m_output;
    QString m_boundDeviceName;

    std::mutex m_stateLock;
    std::condition_variable m_stateChanged;
    int m_streamState = 0;
    int m_streamError = 0; // the context's error when the stream ended, taken in the state callback
};

} // namespace TessimarCore
