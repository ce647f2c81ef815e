#include "PulseCaptureSession.h"

#include <TessimarCore/AudioMeterIPC/TsmVoiceMeterRing.h>
#include <TessimarCore/Services/Audio/AudioRecorder.h>
#include <TessimarCore/Services/Audio/AudioRecorderError.h>
#include <TessimarCore/Services/Audio/PulsePCMDownmixer.h>
#include <TessimarCore/Services/Metering/VoiceSpectralMeterPipeline.h>

#include <algorithm>
#include <cmath>
#include <pulse/stream.h>
#include <pulse/thread-mainloop.h>
#include <speex/speex_resampler.h>

namespace TessimarCore {
namespace {

AudioRecorderError failure(const QString& text) {
    return AudioRecorderError(AudioRecorderError::Code::recordingFailed, text);
}

class MainloopLock {
public:
    explicit MainloopLock(pa_threaded_mainloop* mainloop)
        : m_mainloop(mainloop) {
        pa_threaded_mainloop_lock(m_mainloop);
    }
    ~MainloopLock() { pa_threaded_mainloop_unlock(m_mainloop); }
    MainloopLock(const MainloopLock&) = delete;
    MainloopLock& operator=(const MainloopLock&) = delete;

private:
    pa_threaded_mainloop* m_mainloop;
};

} // namespace

PulseCaptureSession::PulseCaptureSession(std::shared_ptr<PulseAudioConnection> connection,
                                         PulseSourceInfo source, quint64 epoch,
                                         std::shared_ptr<CaptureHandoff> handoff,
                                         std::shared_ptr<VoiceSpectralMeterPipeline> spectralMeter)
    : m_connection(std::move(connection))
    , m_source(std::move(source))
    , m_epoch(epoch)
    , m_handoff(std::move(handoff))
    , m_spectralMeter(std::move(spectralMeter)) {}

PulseCaptureSession::~PulseCaptureSession() {
    stopStream();
    releaseCallbacks();
    disposeStream();
    disposeConverter();
}

void PulseCaptureSession::prepare() {
    if (m_source.sampleRate == 0 || m_source.channels == 0)
        throw AudioRecorderError(AudioRecorderError::Code::noAudioInput);
    // The device's own layout when the down-mix reads it (no conversion in the server); float otherwise.
    std::optional<PCMStreamFormat> native =
        PCMStreamFormat::fromPulse(m_source.sampleFormat, m_source.sampleRate, m_source.channels);
    m_requestedSampleFormat = native ? m_source.sampleFormat : PA_SAMPLE_FLOAT32LE;
    m_format = native
                   ? *native
                   : *PCMStreamFormat::fromPulse(PA_SAMPLE_FLOAT32LE, m_source.sampleRate, m_source.channels);

    if (m_source.sampleRate != 16000) {
        int error = 0;
        m_resampler =
            speex_resampler_init(1, m_source.sampleRate, 16000, SPEEX_RESAMPLER_QUALITY_VOIP, &error);
        if (!m_resampler || error != RESAMPLER_ERR_SUCCESS)
            throw failure(QStringLiteral("Resampler creation failed (status=%1)").arg(error));
        speex_resampler_skip_zeros(m_resampler);
    }
    // A pass from a source below 16 kHz grows when resampled: the output buffers hold a whole pass of it
    // (with a few frames of slack for the resampler's rounding), so no pass is ever cut or dropped.
    const auto outputFrames =
        m_resampler
            ? std::max(
                  maximumFramesPerPass,
                  std::uint32_t(std::ceil(double(maximumFramesPerPass) * 16000.0 / m_source.sampleRate)) + 32)
            : maximumFramesPerPass;
    m_downmix.assign(maximumFramesPerPass, 0.0f);
    m_resampled.assign(outputFrames, 0.0f);
    m_output.assign(outputFrames, 0);
}

void PulseCaptureSession::start(std::chrono::milliseconds readyTimeout) {
    prepare();
    pa_sample_spec spec{static_cast<pa_sample_format_t>(m_requestedSampleFormat), m_source.sampleRate,
                        m_source.channels};
    pa_buffer_attr attributes{};
    attributes.maxlength = std::uint32_t(-1);
    attributes.tlength = std::uint32_t(-1);
    attributes.prebuf = std::uint32_t(-1);
    attributes.minreq = std::uint32_t(-1);
    attributes.fragsize = std::uint32_t(pa_usec_to_bytes(20000, &spec));
    {
        MainloopLock lock(m_connection->mainloop());
        pa_context* context = m_connection->context();
        if (!context)
            throw failure(QStringLiteral("PulseAudio server unavailable"));
        m_stream = pa_stream_new(context, "Dictation", &spec, nullptr);
        if (!m_stream)
            throw failure(QStringLiteral("pa_stream_new failed (status=%1)").arg(pa_context_errno(context)));
        pa_stream_set_state_callback(m_stream, &PulseCaptureSession::onStreamState, this);
        pa_stream_set_read_callback(m_stream, &PulseCaptureSession::onStreamRead, this);
        const QByteArray device = m_source.name.toUtf8();
        // Bound to exactly this device: if it goes away the stream ends rather than moving elsewhere.
        const auto flags = static_cast<pa_stream_flags_t>(PA_STREAM_ADJUST_LATENCY | PA_STREAM_DONT_MOVE);
        if (pa_stream_connect_record(m_stream, device.constData(), &attributes, flags) < 0)
            throw failure(
                QStringLiteral("pa_stream_connect_record failed (status=%1)").arg(pa_context_errno(context)));
    }
    int state;
    int error;
    {
        std::unique_lock lock(m_stateLock);
        m_stateChanged.wait_for(lock, readyTimeout, [this] {
            return m_streamState == PA_STREAM_READY || m_streamState == PA_STREAM_FAILED ||
                   m_streamState == PA_STREAM_TERMINATED;
        });
        state = m_streamState;
        error = m_streamError;
    }
    if (state != PA_STREAM_READY)
        throw failure(state == PA_STREAM_FAILED || state == PA_STREAM_TERMINATED
                          ? QStringLiteral("Record stream failed (status=%1)").arg(error)
                          : QStringLiteral("Record stream did not become ready"));
    MainloopLock lock(m_connection->mainloop());
    if (const char* name = pa_stream_get_device_name(m_stream))
        m_boundDeviceName = QString::fromUtf8(name);
}

void PulseCaptureSession::onStreamState(pa_stream* stream, void* userdata) {
    auto* self = static_cast<PulseCaptureSession*>(userdata);
    const pa_stream_state_t state = pa_stream_get_state(stream);
    // The reason is read here, under the main loop's lock and while the stream still belongs to its
    // context: once the stream has ended, a reconnect may free that context at any time.
    int error = PA_OK;
    if (state == PA_STREAM_FAILED || state == PA_STREAM_TERMINATED) {
        const pa_context* context = pa_stream_get_context(stream);
        error = context ? pa_context_errno(context) : PA_ERR_UNKNOWN;
    }
    {
        const std::lock_guard lock(self->m_stateLock);
        self->m_streamState = state;
        self->m_streamError = error;
    }
    self->m_stateChanged.notify_all();
}

void PulseCaptureSession::onStreamRead(pa_stream* stream, std::size_t, void* userdata) {
    auto* self = static_cast<PulseCaptureSession*>(userdata);
    const void* data = nullptr;
    std::size_t bytes = 0;
    while (pa_stream_readable_size(stream) > 0) {
        if (pa_stream_peek(stream, &data, &bytes) < 0 || bytes == 0)
            return;
        if (data) // a hole (lost data) has no samples: skip it
            self->process(data, bytes);
        pa_stream_drop(stream);
    }
}

void PulseCaptureSession::process(const void* data, std::size_t bytes) {
    const auto* cursor = static_cast<const unsigned char*>(data);
    std::size_t frames = bytes / m_format.bytesPerFrame;
    while (frames > 0) {
        const auto pass = std::uint32_t(std::min<std::size_t>(frames, maximumFramesPerPass));
        processPass(cursor, pass);
        cursor += std::size_t(pass) * m_format.bytesPerFrame;
        frames -= pass;
    }
}

void PulseCaptureSession::processPass(const unsigned char* data, std::uint32_t frames) {
    if (m_handoff->activeEpoch.load(std::memory_order_acquire) != m_epoch)
        return; // a stopped or replaced capture: nothing of it reaches the next one
    const PCMBuffer buffer{data, frames * m_format.bytesPerFrame, m_format.channelsPerFrame};
    if (!PulsePCMDownmixer::downmixToMonoFloat32(std::span(&buffer, 1), m_format, frames, m_downmix.data(),
                                                 std::uint32_t(m_downmix.size())))
        return;

    if (m_spectralMeter) {
        TsmVoiceMeterRing* ring = m_spectralMeter->ring().ring();
        if (const std::uint32_t admission = TsmVoiceMeterRingAcquireAdmission(ring)) {
            const std::uint64_t now = TsmVoiceMeterMonotonicTimeNanos();
            if (frames <= TsmVoiceMeterRingMaximumFrameCount())
                TsmVoiceMeterRingPushWithAdmission(ring, admission, m_downmix.data(), frames,
                                                   m_format.sampleRate, now);
        }
    }

    const float* mono = m_downmix.data();
    std::uint32_t converted = frames;
    if (m_resampler) {
        spx_uint32_t in = frames;
        spx_uint32_t out = std::uint32_t(m_resampled.size());
        if (speex_resampler_process_float(m_resampler, 0, m_downmix.data(), &in, m_resampled.data(), &out) !=
            RESAMPLER_ERR_SUCCESS)
            return;
        mono = m_resampled.data();
        converted = out;
    }
    if (converted == 0)
        return;
    for (std::uint32_t i = 0; i < converted; ++i) {
        const float scaled = std::clamp(mono[i], -1.0f, 1.0f) * 32767.0f;
        m_output[i] = static_cast<qint16>(std::lrint(scaled));
    }
    const std::span<const qint16> pcm(m_output.data(), converted);
    const float level = AudioRecorder::computeAudioLevel(pcm);
    m_handoff->push(m_epoch, pcm, level);
    m_handoff->notify();
}

void PulseCaptureSession::stopStream() {
    if (!m_stream || m_streamStopped)
        return;
    MainloopLock lock(m_connection->mainloop());
    pa_stream_set_read_callback(m_stream, nullptr, nullptr);
    pa_stream_disconnect(m_stream);
    m_streamStopped = true;
    // No callback runs any more: the last few milliseconds reach the recorder's drain at the stop.
    m_handoff->publishPending();
}

void PulseCaptureSession::releaseCallbacks() {
    if (!m_stream)
        return;
    MainloopLock lock(m_connection->mainloop());
    pa_stream_set_state_callback(m_stream, nullptr, nullptr);
    pa_stream_set_read_callback(m_stream, nullptr, nullptr);
}

void PulseCaptureSession::disposeStream() {
    if (!m_stream)
        return;
    MainloopLock lock(m_connection->mainloop());
    pa_stream_unref(m_stream);
    m_stream = nullptr;
}

void PulseCaptureSession::disposeConverter() {
    if (m_resampler)
        speex_resampler_destroy(m_resampler);
    m_resampler = nullptr;
}

} // namespace TessimarCore
