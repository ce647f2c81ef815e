#include "AudioRecorderLog.h"
#include "CaptureHandoff.h"
#include "PulseCaptureBackend.h"
#include "RecordingFileEncoder.h"

#include <CommonKit/LogKit.h>
#include <CommonKit/PrivateFiles.h>
#include <CommonKit/UuidText.h>
#include <CommonKit/WorkerThread.h>
#include <TessimarCore/Services/Audio/AudioDeviceManager.h>
#include <TessimarCore/Services/Audio/AudioRecorder.h>
#include <TessimarCore/Services/Audio/AudioRecorderError.h>
#include <TessimarCore/Services/Audio/RecordingStopDiagnostics.h>

#include <QCoroFuture>
#include <QFile>
#include <QMetaObject>
#include <QPointer>
#include <QSocketNotifier>
#include <QTimer>
#include <QUuid>
#include <QtConcurrent/QtConcurrentRun>

#include <chrono>
#include <cmath>
#include <fcntl.h>
#include <mutex>
#include <unistd.h>

using namespace std::chrono_literals;

namespace TessimarCore {

using CommonKit::logDebug;
using CommonKit::logInfo;
using CommonKit::logWarning;
using Phase = RecordingStopDiagnostics::Phase;

// The file path records through the same capture as streaming and keeps the audio until stop(), which
// writes the file in the recorder's format into the private temporary folder, reads it back and
// deletes it.
struct AudioRecorder::FileRecording {
    bool paused = false;
};

namespace {

struct PrewarmState {
    std::mutex lock;
    bool started = false;
};

} // namespace

AudioRecorder::AudioRecorder(Format format, QObject* parent)
    : AudioRecorder(format, Dependencies{}, parent) {}

AudioRecorder::AudioRecorder(Format format, Dependencies dependencies, QObject* parent)
    : QObject(parent)
    , m_format(format)
    , m_dependencies(std::move(dependencies))
    , m_handoff(std::make_shared<CaptureHandoff>()) {
    if (!m_dependencies.connection)
        m_dependencies.connection = PulseAudioConnection::shared();
    if (!m_dependencies.clock)
        m_dependencies.clock = steadySeconds;
    m_capture = std::make_unique<PulseCaptureBackend>(
        m_dependencies, m_handoff, this, [this](const std::optional<std::vector<float>>& residuals) {
            if (onSpectralResidualsUpdate)
                onSpectralResidualsUpdate(residuals);
        });
    m_handoffNotifier = new QSocketNotifier(m_handoff->eventFd(), QSocketNotifier::Read, this);
    connect(m_handoffNotifier, &QSocketNotifier::activated, this, [this] {
        m_handoff->clearNotification();
        drainHandoff(m_activeStreamingSessionEpoch, true);
    });
}

AudioRecorder::~AudioRecorder() {
    m_handoff->activeEpoch.store(0);
    m_capture.reset();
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
    if (m_capture->isRunning())
        return streamingDuration();
    return 0;
}

bool AudioRecorder::isStreaming() const {
    return m_capture->isRunning();
}

std::shared_ptr<AudioCaptureStopReceipt> AudioRecorder::captureStopReceipt() const {
    return m_capture->stopReceipt();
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
    if (m_capture->isRunning())
        cancelStreaming();
    m_capture->openStopReceipt();
    const quint64 epoch = beginStreamingSessionEpoch(retainAudio);
    m_streamingStartTime = now();
    m_pcmChunkStream = retainAudio ? std::make_shared<ChunkStream>() : nullptr;

    QPointer<AudioRecorder> self(this);
    std::exception_ptr failure;
    try {
        const QString preference = preferredInputDeviceUID && !preferredInputDeviceUID->isEmpty()
                                       ? *preferredInputDeviceUID
                                       : AudioInputDevice::systemDefaultUID;
        co_await m_capture->start(epoch, preparedInput, preference);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        std::rethrow_exception(failure ? failure
                                       : std::make_exception_ptr(AudioRecorderError(
                                             AudioRecorderError::Code::recordingFailed,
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
    m_capture->completeStopReceiptOfFailedStart();
    if (m_pcmChunkStream)
        m_pcmChunkStream->finish();
    m_pcmChunkStream.reset();
    m_streamingStartTime.reset();
    std::rethrow_exception(failure);
}

// MARK: - Stop

QByteArray AudioRecorder::stopStreaming() {
    std::optional<quint64> stoppingEpoch;
    RecordingStopDiagnostics::measure(Phase::epochInvalidation, [&] {
        stoppingEpoch = std::exchange(m_activeStreamingSessionEpoch, std::nullopt);
        m_handoff->activeEpoch.store(0, std::memory_order_release);
    });
    m_capture->teardown();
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
    m_capture->teardown();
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
    if (level)
        m_capture->noteLevel(*level);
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

QCoro::Task<> AudioRecorder::start() {
    const QString directory = CommonKit::PrivateFiles::privateTemporaryDirectory();
    if (directory.isEmpty())
        throw AudioRecorderError(AudioRecorderError::Code::recordingFailed,
                                 QStringLiteral("Failed to start recording"));
    m_fileURL = directory + QStringLiteral("/orvokeyboard_recording_") +
                CommonKit::uuidText(QUuid::createUuid()) + QLatin1Char('.') + rawValue(m_format);
    m_fileRecording = std::make_unique<FileRecording>();
    m_startingFileRecording = true;
    QPointer<AudioRecorder> self(this);
    try {
        co_await startStreaming(true);
    } catch (...) {
        if (self) {
            m_startingFileRecording = false;
            m_fileRecording.reset();
        }
        throw;
    }
    if (!self)
        co_return;
    m_startingFileRecording = false;
    if (!m_levelTimer) {
        m_levelTimer = new QTimer(this);
        m_levelTimer->setInterval(50);
        connect(m_levelTimer, &QTimer::timeout, this, &AudioRecorder::updateFileRecordingLevel);
    }
    m_levelTimer->start();
}

void AudioRecorder::updateFileRecordingLevel() {
    if (!m_fileRecording || m_state != State::recording) {
        m_audioLevel = 0;
        return;
    }
    if (onAudioLevelUpdate)
        onAudioLevelUpdate(m_audioLevel);
    updateVADAndSilence(m_audioLevel);
}

void AudioRecorder::endFileRecording() {
    if (m_levelTimer)
        m_levelTimer->stop();
    m_fileRecording.reset();
}

void AudioRecorder::pause() {
    if (m_state != State::recording || !m_fileRecording)
        return;
    m_fileRecording->paused = true;
    m_state = State::paused;
    if (m_levelTimer)
        m_levelTimer->stop();
    m_vadMonitoringActive = false;
}

void AudioRecorder::resume() {
    if (m_state != State::paused || !m_fileRecording)
        return;
    m_fileRecording->paused = false;
    m_state = State::recording;
    if (m_levelTimer)
        m_levelTimer->start();
    if (!m_voiceDetectedInVADWindow && m_vadWindowEndTime && *m_vadWindowEndTime > now())
        m_vadMonitoringActive = true;
}

QByteArray AudioRecorder::stop() {
    if ((m_state != State::recording && m_state != State::paused) || !m_fileRecording)
        throw AudioRecorderError(AudioRecorderError::Code::invalidState);
    endFileRecording();
    const QByteArray pcm = stopStreaming();
    if (!m_fileURL)
        throw AudioRecorderError(AudioRecorderError::Code::fileNotFound);

    QByteArray encoded = m_format == Format::wav ? wrapPCMInWAV(pcm) : QByteArray();
    if (m_format == Format::ogg && !pcm.isEmpty())
        encoded = encodePCMToOGG(pcm);
    if (m_format == Format::m4a && !pcm.isEmpty())
        encoded = encodePCMToM4A(pcm);
    const QByteArray path = QFile::encodeName(*m_fileURL);
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    const bool written =
        fd >= 0 && ::write(fd, encoded.constData(), size_t(encoded.size())) == encoded.size();
    if (fd >= 0)
        ::close(fd);
    QFile file(*m_fileURL);
    if (!written || !file.open(QIODevice::ReadOnly))
        throw AudioRecorderError(AudioRecorderError::Code::fileReadFailed, file.errorString());
    const QByteArray bytes = file.readAll();
    file.close();
    file.remove();
    return bytes;
}

void AudioRecorder::cancel() {
    endFileRecording();
    if (m_capture->isRunning() ||
        m_capture->isStartInFlight()) // a start in flight fails once it returns, and keeps nothing
        cancelStreaming();
    if (m_fileURL)
        QFile::remove(*m_fileURL);
    m_state = State::idle;
    m_fileURL.reset();
    m_audioLevel = 0;
    m_vadMonitoringActive = false;
    m_vadWindowEndTime.reset();
}

std::vector<float> AudioRecorder::pcmInt16ToFloat32(const QByteArray& pcm) {
    return RecordingFileEncoder::floatSamples(pcm);
}

QByteArray AudioRecorder::wrapPCMInWAV(const QByteArray& pcm) {
    return RecordingFileEncoder::wav(pcm);
}

QByteArray AudioRecorder::encodePCMToOGG(const QByteArray& pcm) {
    return RecordingFileEncoder::ogg(pcm);
}

QByteArray AudioRecorder::encodePCMToM4A(const QByteArray& pcm) {
    return RecordingFileEncoder::m4a(pcm);
}

} // namespace TessimarCore
