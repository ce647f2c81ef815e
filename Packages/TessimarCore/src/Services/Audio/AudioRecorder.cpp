#include "AudioRecorderFileRecording.h"
#include "CaptureHandoff.h"
#include "PulseCaptureSession.h"
#include "PulseStartGate.h"

#include <CommonKit/LogKit.h>
#include <CommonKit/SerialQueue.h>
#include <CommonKit/WorkerThread.h>
#include <TessimarCore/Services/Audio/AudioDeviceManager.h>
#include <TessimarCore/Services/Audio/AudioRecorder.h>
#include <TessimarCore/Services/Audio/AudioRecorderError.h>
#include <TessimarCore/Services/Audio/RecordingStopDiagnostics.h>
#include <TessimarCore/Services/Metering/VoiceSpectralMeterPipeline.h>

#include <QCoroFuture>
#include <QMetaObject>
#include <QPointer>
#include <QSocketNotifier>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>

#include <chrono>
#include <cmath>
#include <mutex>

using namespace std::chrono_literals;

namespace TessimarCore {

using CommonKit::logDebug;
using CommonKit::logError;
using CommonKit::logInfo;
using CommonKit::logWarning;
using Phase = RecordingStopDiagnostics::Phase;

namespace {

const CommonKit::LogCategory& audioRecorderLog() {
    static const CommonKit::LogCategory value{QStringLiteral("AudioRecorder")};
    return value;
}

QString msText(double seconds) {
    return QString::asprintf("%.1f", seconds * 1000.0);
}

double steadySeconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// The blocking start work (server connection, device resolution, stream start) runs here, never on the
// recorder's thread.
CommonKit::SerialQueue& blockingAudioQueue() {
    static auto* queue = new CommonKit::SerialQueue;
    return *queue;
}

AudioRecorderError recordingFailed(const QString& text) {
    return AudioRecorderError(AudioRecorderError::Code::recordingFailed, text);
}

QString transportName(const std::optional<std::uint32_t>& transport) {
    if (!transport)
        return QStringLiteral("unknown");
    if (AudioDeviceManager::isBluetoothTransport(*transport))
        return QStringLiteral("bluetooth");
    if (*transport == transportBuiltIn)
        return QStringLiteral("builtin");
    if (*transport == transportUSB)
        return QStringLiteral("usb");
    return QString::asprintf("0x%08x", *transport);
}

// Finds the source to record from, on the start queue. Throws AudioRecorderError.
PulseSourceInfo resolveStreamingInputSource(PulseAudioConnection& connection,
                                            const std::optional<PreparedAudioInput>& prepared,
                                            const QString& preference) {
    const auto sources = connection.listSources(5000ms);
    if (!sources)
        throw recordingFailed(QStringLiteral("PulseAudio server did not answer"));
    auto byIndex = [&](std::uint32_t index) -> std::optional<PulseSourceInfo> {
        for (const auto& source : *sources)
            if (source.index == index && !source.isMonitor)
                return source;
        return std::nullopt;
    };
    if (prepared) {
        const auto source = byIndex(prepared->deviceID);
        if (!source || source->name != prepared->deviceUID)
            throw recordingFailed(QStringLiteral("Prepared input is no longer available"));
        logInfo(QStringLiteral(
                    "Streaming input routing: reason=%1 selection=%2 transport=%3 source=prepared_input")
                    .arg(rawValue(prepared->resolutionReason), rawValue(prepared->selectedPreferenceKind),
                         rawValue(prepared->transportClass)),
                audioRecorderLog());
        return *source;
    }
    const auto resolution =
        AudioDeviceManager::resolveEffectiveInputDeviceIDResolution(preference, connection);
    if (!resolution)
        throw AudioRecorderError(AudioRecorderError::Code::noAudioInput);
    const QString line = QStringLiteral("Streaming input routing: reason=%1 source=legacy_resolver")
                             .arg(rawValue(resolution->reason));
    switch (resolution->reason) {
    case AudioInputResolutionReason::explicitDevice:
    case AudioInputResolutionReason::systemDefaultUsable:
        logDebug(line, audioRecorderLog());
        break;
    case AudioInputResolutionReason::avoidedBluetoothSystemDefault:
    case AudioInputResolutionReason::bluetoothSystemDefaultWithoutBuiltInFallback:
        logInfo(line, audioRecorderLog());
        break;
    default:
        logWarning(line, audioRecorderLog());
        break;
    }
    const auto source = byIndex(resolution->deviceID);
    if (!source)
        throw AudioRecorderError(AudioRecorderError::Code::noAudioInput);
    return *source;
}

struct PrewarmState {
    std::mutex lock;
    bool started = false;
};

} // namespace

// Lets other threads post work to the recorder only while it lives.
struct AudioRecorder::Relay {
    std::mutex lock;
    AudioRecorder* target = nullptr;

    template <typename Work>
    void post(Work&& work) {
        const std::lock_guard guard(lock);
        if (target)
            QMetaObject::invokeMethod(target, std::forward<Work>(work), Qt::QueuedConnection);
    }
};

AudioRecorder::AudioRecorder(Format format, QObject* parent)
    : AudioRecorder(format, Dependencies{}, parent) {}

AudioRecorder::AudioRecorder(Format format, Dependencies dependencies, QObject* parent)
    : QObject(parent)
    , m_format(format)
    , m_dependencies(std::move(dependencies))
    , m_captureStopReceipt(std::make_shared<AudioCaptureStopReceipt>(QUuid::createUuid(), true))
    , m_handoff(std::make_shared<CaptureHandoff>())
    , m_relay(std::make_shared<Relay>()) {
    if (!m_dependencies.connection)
        m_dependencies.connection = PulseAudioConnection::shared();
    if (!m_dependencies.clock)
        m_dependencies.clock = steadySeconds;
    m_relay->target = this;
    m_handoffNotifier = new QSocketNotifier(m_handoff->eventFd(), QSocketNotifier::Read, this);
    connect(m_handoffNotifier, &QSocketNotifier::activated, this, [this] {
        m_handoff->clearNotification();
        drainHandoff(m_activeStreamingSessionEpoch, true);
    });
}

AudioRecorder::~AudioRecorder() {
    {
        const std::lock_guard lock(m_relay->lock);
        m_relay->target = nullptr;
    }
    m_handoff->activeEpoch.store(0);
    if (m_capture) {
        m_capture->stopStream();
        m_capture.reset();
    }
    if (m_spectralPipeline)
        m_spectralPipeline->stop();
    if (m_pcmChunkStream)
        m_pcmChunkStream->finish();
}

double AudioRecorder::now() const {
    return m_dependencies.clock();
}

QString AudioRecorder::rawValue(Format format) {
    switch (format) {
    case Format::wav:
        return QStringLiteral("wav");
    case Format::m4a:
        return QStringLiteral("m4a");
    case Format::ogg:
        break;
    }
    return QStringLiteral("ogg");
}

QString AudioRecorder::mimeType(Format format) {
    return QStringLiteral("audio/") + rawValue(format);
}

std::optional<AudioRecorder::Format> AudioRecorder::formatFromRawValue(const QString& rawValue) {
    for (Format format : {Format::wav, Format::m4a, Format::ogg})
        if (AudioRecorder::rawValue(format) == rawValue)
            return format;
    return std::nullopt;
}

QCoro::Task<bool> AudioRecorder::requestPermission() {
    // Linux asks no microphone permission: capture is possible while the sound server offers an input (an
    // output's monitor is none). The query waits for the server, so it runs off this thread.
    const std::shared_ptr<PulseAudioConnection> connection = m_dependencies.connection;
    co_return co_await QtConcurrent::run(
        [connection] { return !AudioDeviceManager::enumerateAllInputDeviceSnapshots(*connection).empty(); });
}

quint64 AudioRecorder::droppedCaptureBuffers() const {
    return m_handoff->droppedBuffers.load();
}

double AudioRecorder::streamingDuration() const {
    return double(m_streamingPCMBuffer.size()) / bytesPerSecond;
}

double AudioRecorder::duration() const {
    if (m_capture)
        return streamingDuration();
    return 0;
}

void AudioRecorder::configureStreamingDurationLimit(std::optional<double> seconds,
                                                    std::function<void()> onReached) {
    // Past 2^63 bytes (or infinite, or NaN) the count has no 64-bit value: treated as no limit of its own.
    constexpr double countable = 9223372036854775808.0;
    if (seconds && *seconds > 0 && *seconds * bytesPerSecond < countable) {
        const auto bytes = static_cast<qint64>(*seconds * bytesPerSecond);
        m_configuredByteLimit = bytes - (bytes % 2);
        m_configuredLimitCallback = std::move(onReached);
    } else {
        m_configuredByteLimit.reset();
        m_configuredLimitCallback = nullptr;
    }
}

// MARK: - Start

quint64 AudioRecorder::beginStreamingSessionEpoch(bool retainAudio) {
    const quint64 epoch = m_nextStreamingSessionEpoch == std::numeric_limits<quint64>::max()
                              ? 1
                              : m_nextStreamingSessionEpoch + 1;
    m_nextStreamingSessionEpoch = epoch;
    m_activeStreamingSessionEpoch = epoch;
    m_retainsStreamingAudio = retainAudio;
    m_chunkAccumulator.clear();
    m_streamingPCMBuffer.clear();
    m_activeByteLimit = m_configuredByteLimit.value_or(
        qint64(m_dependencies.defaultStreamingDurationLimit.count()) * bytesPerSecond / 1000);
    m_activeLimitCallback = m_configuredByteLimit ? m_configuredLimitCallback : nullptr;
    m_didReachActiveLimit = false;
    // Records of an earlier capture still waiting in the hand-off are dropped by their epoch.
    m_handoff->activeEpoch.store(epoch, std::memory_order_release);
    return epoch;
}

QCoro::Task<> AudioRecorder::startStreaming(bool retainAudio) {
    if (!m_startingFileRecording)
        endFileRecording();
    if (m_capture)
        cancelStreaming();
    if (!m_captureStopReceipt->isComplete())
        throw recordingFailed(QStringLiteral("Previous PulseAudio capture has not confirmed capture stop"));
    m_captureStopReceipt = std::make_shared<AudioCaptureStopReceipt>(QUuid::createUuid(), false);
    m_captureStopUnknown = false;
    const quint64 epoch = beginStreamingSessionEpoch(retainAudio);
    m_streamingStartTime = now();
    m_pcmChunkStream = retainAudio ? std::make_shared<ChunkStream>() : nullptr;

    QPointer<AudioRecorder> self(this);
    std::exception_ptr failure;
    try {
        co_await startStreamingPulseBackend();
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        std::rethrow_exception(failure ? failure
                                       : std::make_exception_ptr(recordingFailed(
                                             QStringLiteral("Recorder destroyed during start"))));
    if (!failure) {
        m_state = State::recording;
        m_silenceStartTime.reset();
        openVADWindow();
        co_return;
    }
    if (m_activeStreamingSessionEpoch == epoch) {
        m_activeStreamingSessionEpoch.reset();
        m_handoff->activeEpoch.store(0);
    }
    if (!m_captureStopUnknown)
        m_captureStopReceipt->complete(AudioCaptureStopReceipt::CompletionAuthority::recorderLifecycle);
    if (m_pcmChunkStream)
        m_pcmChunkStream->finish();
    m_pcmChunkStream.reset();
    m_streamingStartTime.reset();
    std::rethrow_exception(failure);
}

void AudioRecorder::startSpectralMeter() {
    const QUuid sessionId = QUuid::createUuid();
    const quint32 epoch = VoiceSpectralMeterPipeline::sessionEpoch(sessionId);
    m_spectralEpoch = epoch;
    std::weak_ptr<Relay> relay = m_relay;
    auto pipeline = VoiceSpectralMeterPipeline::make(
        VoiceSpectralAnalyzer::speechBands(),
        [relay](const VoiceSpectralAnalysis& analysis) {
            if (auto target = relay.lock())
                target->post([target, analysis] {
                    AudioRecorder* recorder = target->target;
                    if (recorder && recorder->m_spectralEpoch == analysis.sessionEpoch &&
                        recorder->onSpectralResidualsUpdate)
                        recorder->onSpectralResidualsUpdate(analysis.residuals);
                });
        },
        [relay, epoch] {
            if (auto target = relay.lock())
                target->post([target, epoch] {
                    AudioRecorder* recorder = target->target;
                    if (recorder && recorder->m_spectralEpoch == epoch && recorder->onSpectralResidualsUpdate)
                        recorder->onSpectralResidualsUpdate(std::nullopt);
                });
        });
    if (!pipeline) {
        m_spectralEpoch.reset();
        return;
    }
    m_spectralPipeline = std::move(pipeline);
    m_spectralPipeline->start(sessionId);
}

QCoro::Task<> AudioRecorder::startStreamingPulseBackend() {
    const double started = now();
    const std::shared_ptr<AudioCaptureStopReceipt> receipt = m_captureStopReceipt;
    startSpectralMeter();

    auto gate = std::make_shared<PulseStartGate>(receipt);
    const auto connection = m_dependencies.connection;
    const auto handoff = m_handoff;
    const auto spectral = m_spectralPipeline;
    const quint64 epoch = *m_activeStreamingSessionEpoch;
    const std::optional<PreparedAudioInput> prepared = preparedInput;
    const QString preference = preferredInputDeviceUID && !preferredInputDeviceUID->isEmpty()
                                   ? *preferredInputDeviceUID
                                   : AudioInputDevice::systemDefaultUID;
    const auto workerLimit = m_dependencies.abandonedStartLimit;

    m_startInFlight = true;
    m_teardownRequested = false;
    blockingAudioQueue().async([=] {
        PulseStartGate::Outcome outcome;
        try {
            const double t0 = steadySeconds();
            if (!connection->ensureConnected(workerLimit))
                throw recordingFailed(QStringLiteral("PulseAudio server unavailable"));
            outcome.timings.connectSeconds = steadySeconds() - t0;
            const PulseSourceInfo source = resolveStreamingInputSource(*connection, prepared, preference);
            const double t1 = steadySeconds();
            auto session =
                std::make_unique<PulseCaptureSession>(connection, source, epoch, handoff, spectral);
            session->start(workerLimit);
            if (prepared && session->boundDeviceName() != prepared->deviceUID)
                throw recordingFailed(
                    QStringLiteral("Prepared input identity changed during PulseAudio bind"));
            outcome.timings.streamSeconds = steadySeconds() - t1;
            outcome.session = std::move(session);
        } catch (...) {
            outcome.error = std::current_exception();
        }
        const double startSeconds = outcome.timings.connectSeconds + outcome.timings.streamSeconds;
        if (gate->finish(outcome)) {
            // The watchdog gave up on this start: this worker owns the capture and releases it.
            if (outcome.session)
                logWarning(QStringLiteral("PulseAudio start completed after watchdog timeout (start=%1ms); "
                                          "stopping abandoned stream")
                               .arg(msText(startSeconds)),
                           audioRecorderLog());
            outcome.session.reset();
            if (spectral)
                spectral->stop();
            receipt->complete(AudioCaptureStopReceipt::CompletionAuthority::abandonedWorker);
            logInfo(QStringLiteral("Released abandoned PulseAudio capture resources"), audioRecorderLog());
        }
    });

    QTimer watchdog;
    watchdog.setSingleShot(true);
    const auto timeout = m_dependencies.startTimeout;
    connect(&watchdog, &QTimer::timeout, [gate, timeout] {
        if (gate->timeOut())
            logError(QStringLiteral("PulseAudio start watchdog fired after %1ms; abandoning worker")
                         .arg(msText(std::chrono::duration<double>(timeout).count())),
                     audioRecorderLog());
    });
    watchdog.start(timeout);

    QPointer<AudioRecorder> self(this);
    PulseStartGate::Awaiter awaiter(gate);
    PulseStartGate::Outcome outcome = co_await awaiter;
    watchdog.stop();
    if (!self) // the recorder went away meanwhile: the outcome (and any session) is released here
        co_return;
    m_startInFlight = false;

    if (outcome.error) {
        try {
            std::rethrow_exception(outcome.error);
        } catch (const PulseStartTimeoutError&) {
            m_captureStopUnknown = true;
            detachStreamingStateWithoutRelease();
            throw recordingFailed(QStringLiteral("PulseAudio start timed out after %1ms (stuck server)")
                                      .arg(msText(std::chrono::duration<double>(timeout).count())));
        } catch (...) {
            cleanUpFailedStart();
            throw;
        }
    }

    m_capture = std::move(outcome.session);
    if (m_teardownRequested) {
        m_teardownRequested = false;
        teardownStreamingPulseBackend();
        throw recordingFailed(QStringLiteral("Streaming cancelled during PulseAudio start"));
    }
    m_captureStartDate = now();
    m_firstSignalLogged = false;
    const PCMStreamFormat& format = m_capture->format();
    const std::optional<std::uint32_t> transport =
        AudioDeviceManager::transportTypeFromSource(m_capture->source());
    logInfo(QStringLiteral(
                "PulseAudio capture started: transport=%1 hw=%2Hz/%3ch/%4bit flags=0x%5 inputBuffers=%6 "
                "inputLayout=interleaved timings(ms): total=%7 connect=%8 stream=%9")
                .arg(transportName(transport), QString::number(format.sampleRate, 'f', 1))
                .arg(format.channelsPerFrame)
                .arg(format.bitsPerChannel)
                .arg(QString::number(format.formatFlags, 16))
                .arg(m_capture->bufferCount())
                .arg(msText(now() - started), msText(outcome.timings.connectSeconds),
                     msText(outcome.timings.streamSeconds)),
            audioRecorderLog());
}

void AudioRecorder::cleanUpFailedStart() {
    m_spectralEpoch.reset();
    if (onSpectralResidualsUpdate)
        onSpectralResidualsUpdate(std::nullopt);
    if (m_spectralPipeline)
        m_spectralPipeline->stop();
    m_spectralPipeline.reset();
    m_capture.reset();
    m_captureStopReceipt->complete(AudioCaptureStopReceipt::CompletionAuthority::recorderLifecycle);
}

void AudioRecorder::detachStreamingStateWithoutRelease() {
    m_spectralEpoch.reset();
    if (onSpectralResidualsUpdate)
        onSpectralResidualsUpdate(std::nullopt);
    m_capture.reset(); // nothing to detach: the abandoned worker holds the session
    m_spectralPipeline.reset();
    m_captureStartDate.reset();
    m_firstSignalLogged = false;
}

// MARK: - Stop

void AudioRecorder::teardownStreamingPulseBackend() {
    m_spectralEpoch.reset();
    if (onSpectralResidualsUpdate)
        onSpectralResidualsUpdate(std::nullopt);
    RecordingStopDiagnostics::measure(Phase::spectralStop, [&] {
        if (m_spectralPipeline)
            m_spectralPipeline->stop();
    });
    if (m_startInFlight) {
        m_teardownRequested = true;
        logWarning(QStringLiteral(
                       "PulseAudio teardown requested while start in flight; deferred to start completion"),
                   audioRecorderLog());
        return;
    }
    if (m_capture) {
        // The stream always stops before anything its callback reads is freed.
        RecordingStopDiagnostics::measure(Phase::audioUnitStop, [&] { m_capture->stopStream(); });
        RecordingStopDiagnostics::measure(Phase::audioUnitUninitialize,
                                          [&] { m_capture->releaseCallbacks(); });
        RecordingStopDiagnostics::measure(Phase::audioUnitDispose, [&] { m_capture->disposeStream(); });
        RecordingStopDiagnostics::measure(Phase::audioConverterDispose,
                                          [&] { m_capture->disposeConverter(); });
    }
    m_capture.reset();
    m_spectralPipeline.reset();
    if (m_captureStartDate && !m_firstSignalLogged)
        logWarning(
            QStringLiteral("PulseAudio teardown without ever receiving a non-zero sample (elapsed=%1 ms) "
                           "\u2014 likely HFP/SCO never came up")
                .arg(msText(now() - *m_captureStartDate)),
            audioRecorderLog());
    m_captureStartDate.reset();
    m_firstSignalLogged = false;
    m_captureStopReceipt->complete(AudioCaptureStopReceipt::CompletionAuthority::recorderLifecycle);
}

QByteArray AudioRecorder::stopStreaming() {
    std::optional<quint64> stoppingEpoch;
    RecordingStopDiagnostics::measure(Phase::epochInvalidation, [&] {
        stoppingEpoch = std::exchange(m_activeStreamingSessionEpoch, std::nullopt);
        m_handoff->activeEpoch.store(0, std::memory_order_release);
    });
    teardownStreamingPulseBackend();
    QByteArray result;
    RecordingStopDiagnostics::measure(Phase::pcmDrain, [&] {
        // Audio handed over before the stop belongs to this capture; its levels are no longer shown.
        if (stoppingEpoch)
            drainHandoff(stoppingEpoch, false);
        if (m_chunkAccumulator.size() >= 2) {
            if (m_pcmChunkStream)
                m_pcmChunkStream->send(m_chunkAccumulator);
            m_streamingPCMBuffer.append(m_chunkAccumulator);
        }
        m_chunkAccumulator.clear();
        result = std::exchange(m_streamingPCMBuffer, QByteArray());
    });
    RecordingStopDiagnostics::measure(Phase::streamFinish, [&] {
        if (m_pcmChunkStream)
            m_pcmChunkStream->finish();
        m_pcmChunkStream.reset();
    });
    m_state = State::stopped;
    m_vadMonitoringActive = false;
    m_vadWindowEndTime.reset();
    logInfo(QStringLiteral("Streaming recording stopped: %1 bytes, %2s")
                .arg(result.size())
                .arg(QString::asprintf("%.1f", double(result.size()) / bytesPerSecond)),
            audioRecorderLog());
    m_streamingStartTime.reset();
    return result;
}

void AudioRecorder::cancelStreaming() {
    m_activeStreamingSessionEpoch.reset();
    m_handoff->activeEpoch.store(0, std::memory_order_release);
    teardownStreamingPulseBackend();
    drainHandoff(std::nullopt, false); // discards what is waiting
    m_chunkAccumulator.clear();
    m_streamingPCMBuffer.clear();
    m_streamingStartTime.reset();
    if (m_pcmChunkStream)
        m_pcmChunkStream->finish();
    m_pcmChunkStream.reset();
    m_state = State::idle;
    m_audioLevel = 0;
    m_vadMonitoringActive = false;
    m_vadWindowEndTime.reset();
    logInfo(QStringLiteral("Streaming recording cancelled"), audioRecorderLog());
}

// MARK: - Hand-over

void AudioRecorder::drainHandoff(std::optional<quint64> acceptedEpoch, bool deliverLevels) {
    m_handoff->drain([&](const CaptureHandoff::Record& record) {
        if (!acceptedEpoch || record.epoch != *acceptedEpoch)
            return;
        appendStreamingPCM(record.samples, record.sampleCount,
                           record.hasLevel ? std::optional(record.level) : std::nullopt, record.epoch,
                           deliverLevels);
    });
    if (const quint64 drops = m_handoff->takeNewDrops())
        logWarning(
            QStringLiteral("Capture dropped %1 buffers: the recorder's thread did not keep up").arg(drops),
            audioRecorderLog());
}

void AudioRecorder::appendStreamingPCM(const qint16* samples, std::uint32_t count, std::optional<float> level,
                                       quint64 epoch, bool deliverLevels) {
    if (level && *level > 0 && !m_firstSignalLogged && m_captureStartDate) {
        m_firstSignalLogged = true;
        logInfo(QStringLiteral("PulseAudio first non-zero sample at %1 ms (level=%2)")
                    .arg(msText(now() - *m_captureStartDate), QString::asprintf("%.3f", *level)),
                audioRecorderLog());
    }
    if (m_fileRecording && m_fileRecording->paused)
        return;
    if (!m_retainsStreamingAudio) {
        if (level && deliverLevels)
            deliverStreamingLevel(*level, epoch);
        return;
    }
    qint64 bytes = qint64(count) * 2;
    const qint64 room =
        std::max<qint64>(0, m_activeByteLimit - (m_streamingPCMBuffer.size() + m_chunkAccumulator.size()));
    bytes = std::min(bytes, room - (room % 2));
    m_chunkAccumulator.append(reinterpret_cast<const char*>(samples), bytes);
    while (m_chunkAccumulator.size() >= chunkBytes) {
        const QByteArray chunk = m_chunkAccumulator.left(chunkBytes);
        m_streamingPCMBuffer.append(chunk);
        if (m_pcmChunkStream)
            m_pcmChunkStream->send(chunk);
        m_chunkAccumulator.remove(0, chunkBytes);
    }
    if (m_streamingPCMBuffer.size() + m_chunkAccumulator.size() >= m_activeByteLimit &&
        !m_didReachActiveLimit) {
        m_didReachActiveLimit = true;
        if (m_activeLimitCallback) {
            // Posted, so the owner may stop the capture from its callback.
            QMetaObject::invokeMethod(this, m_activeLimitCallback, Qt::QueuedConnection);
        } else {
            logWarning(QStringLiteral("Streaming capture reached its duration cap; later audio is dropped"),
                       audioRecorderLog());
        }
    }
    if (bytes > 0 && level && deliverLevels)
        deliverStreamingLevel(*level, epoch);
}

void AudioRecorder::deliverStreamingLevel(float level, quint64 epoch) {
    // Posted like every other owner callback, and dropped when the capture ended meanwhile.
    QMetaObject::invokeMethod(
        this,
        [this, level, epoch] {
            if (m_activeStreamingSessionEpoch != epoch)
                return;
            m_audioLevel = level;
            if (m_fileRecording)
                return; // the file path reports on its own 50 ms tick
            if (onAudioLevelUpdate)
                onAudioLevelUpdate(level);
            updateVADAndSilence(level);
        },
        Qt::QueuedConnection);
}

// MARK: - Level, voice activity, silence

void AudioRecorder::openVADWindow() {
    m_voiceDetectedInVADWindow = false;
    m_vadWindowEndTime = now() + vadWindowDuration;
    m_vadMonitoringActive = true;
}

void AudioRecorder::updateVADAndSilence(float level) {
    const double current = now();
    if (m_vadMonitoringActive && m_vadWindowEndTime) {
        if (current < *m_vadWindowEndTime) {
            if (level >= vadThreshold)
                m_voiceDetectedInVADWindow = true;
        } else {
            m_vadMonitoringActive = false;
            m_vadWindowEndTime.reset();
            if (onVADWindowComplete)
                onVADWindowComplete(m_voiceDetectedInVADWindow);
        }
    }
    if (level < silenceThreshold) {
        if (!m_silenceStartTime) {
            m_silenceStartTime = current;
        } else if (const double silent = current - *m_silenceStartTime; silent >= silenceTimeout) {
            if (onSilenceDetected)
                onSilenceDetected(silent);
        }
    } else {
        m_silenceStartTime.reset();
    }
}

float AudioRecorder::computeAudioLevel(std::span<const qint16> samples) {
    if (samples.empty())
        return 0;
    float sum = 0;
    for (const qint16 sample : samples) {
        const float value = float(sample) / 32767.0f;
        sum += value * value;
    }
    const float rms = std::sqrt(sum / float(samples.size()));
    const float level = (20.0f * std::log10(std::max(rms, 0.0000001f)) + 60.0f) / 60.0f;
    return std::max(level, 0.0f);
}

float AudioRecorder::computeAudioLevel(const QByteArray& pcm) {
    return computeAudioLevel(std::span<const qint16>(reinterpret_cast<const qint16*>(pcm.constData()),
                                                     std::size_t(pcm.size() / 2)));
}

void AudioRecorder::prewarmPulseAudioOutput(const QString& reason) {
    static PrewarmState state;
    {
        const std::lock_guard lock(state.lock);
        if (state.started) {
            logDebug(QStringLiteral("PulseAudio prewarm skipped: already_started reason=") + reason,
                     audioRecorderLog());
            return;
        }
        state.started = true;
    }
    // On the blocking-work pool, which the program's end waits for: a thread of its own would log on
    // while the program's statics go.
    CommonKit::blockingWorkPool().start([reason] {
        const double start = steadySeconds();
        const bool connected = PulseAudioConnection::shared()->ensureConnected(5000ms);
        const QString total = msText(steadySeconds() - start);
        if (connected)
            logInfo(QStringLiteral("PulseAudio prewarm completed: reason=%1 connectMs=%2 totalMs=%2")
                        .arg(reason, total),
                    audioRecorderLog());
        else
            logWarning(QStringLiteral("PulseAudio prewarm failed: reason=%1 connectMs=%2 totalMs=%2")
                           .arg(reason, total),
                       audioRecorderLog());
    });
}

} // namespace TessimarCore
