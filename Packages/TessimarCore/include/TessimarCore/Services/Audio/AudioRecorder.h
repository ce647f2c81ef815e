#pragma once

#include <CommonKit/AsyncChannel.h>
#include <TessimarCore/Services/Audio/AudioCaptureStopReceipt.h>
#include <TessimarCore/Services/Audio/PreparedAudioInput.h>
#include <TessimarCore/Services/Audio/PulseAudioConnection.h>

#include <QByteArray>
#include <QCoroTask>
#include <QObject>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <vector>

class QSocketNotifier;
class QTimer;

namespace TessimarCore {

class CaptureHandoff;
class PulseCaptureBackend;

// The microphone recorder. Streaming capture runs a PulseAudio record stream on the chosen device; the
// stream's callback down-mixes, feeds the spectral meter, converts to 16 kHz signed 16-bit mono and
// hands the audio to this object's thread through a lock-free hand-off, where it is cut into 6400-byte
// chunks of 200 ms (pcmChunkStream), retained for the stop, trimmed to the duration limit and metered.
// Every capture has its own epoch, so audio or levels of a stopped capture never reach a later one. The
// start runs on a worker queue under a watchdog; a start that never completes is abandoned to its worker
// and blocks later starts until that worker has released it (captureStopReceipt). Lives on one thread
// with an event loop (the main thread).
class AudioRecorder : public QObject {
    Q_OBJECT

public:
    enum class State { idle, recording, paused, stopped };
    enum class Format { wav, m4a, ogg };

    struct Dependencies {
        std::shared_ptr<PulseAudioConnection> connection; // the process's connection when empty
        std::function<double()> clock;                    // monotonic seconds; a steady clock when empty
        std::chrono::milliseconds startTimeout{5000};
        // How long an abandoned start's worker keeps waiting for the server before it gives up.
        std::chrono::milliseconds abandonedStartLimit{60000};
        // A capture without a configured limit still stops growing after this long, so a consumer that
        // stopped reading cannot exhaust memory.
        std::chrono::milliseconds defaultStreamingDurationLimit{600000};
    };

    using ChunkStream = CommonKit::AsyncChannel<QByteArray>;

    static constexpr qint64 bytesPerSecond = 32000;
    static constexpr qsizetype chunkBytes = 6400;

    explicit AudioRecorder(Format format, QObject* parent = nullptr);
    AudioRecorder(Format format, Dependencies dependencies, QObject* parent = nullptr);
    ~AudioRecorder() override;

    static QString rawValue(Format format);
    static QString mimeType(Format format);
    static std::optional<Format> formatFromRawValue(const QString& rawValue);

    State state() const { return m_state; }
    float audioLevel() const { return m_audioLevel; }
    Format format() const { return m_format; }
    std::optional<QString> fileURL() const { return m_fileURL; }

    // Microphone access needs no grant on Linux: true while the server has an input source.
    QCoro::Task<bool> requestPermission();
    bool isAuthorized() const { return true; }

    // The device the microphone test uses when no input was prepared ("system_default" when empty).
    std::optional<QString> preferredInputDeviceUID;
    // The device of the next dictation capture.
    std::optional<PreparedAudioInput> preparedInput;

    std::function<void(float)> onAudioLevelUpdate;
    std::function<void(const std::optional<std::vector<float>>&)> onSpectralResidualsUpdate;
    std::function<void(double)> onSilenceDetected;
    std::function<void(bool)> onVADWindowComplete;
    float silenceThreshold = 0.01f;
    double silenceTimeout = 2.0;
    float vadThreshold = 0.01f;
    double vadWindowDuration = 5.0;
    bool voiceDetectedInVADWindow() const { return m_voiceDetectedInVADWindow; }
    bool vadMonitoringActive() const { return m_vadMonitoringActive; }

    // Streaming capture.
    QCoro::Task<> startStreaming(bool retainAudio = true);
    // Every chunk handed out plus the last partial one; the capture's chunk stream ends after it.
    QByteArray stopStreaming();
    void cancelStreaming();
    bool isStreaming() const;
    // The current capture's chunks; absent when none runs or it does not retain audio.
    std::shared_ptr<ChunkStream> pcmChunkStream() const { return m_pcmChunkStream; }
    // Sets or clears (0, negative, absent or too large to count in bytes) the limit for the next capture;
    // without one the capture stops growing at the default cap.
    void configureStreamingDurationLimit(std::optional<double> seconds, std::function<void()> onReached = {});
    double streamingDuration() const;
    double duration() const;
    std::shared_ptr<AudioCaptureStopReceipt> captureStopReceipt() const;
    // Buffers the capture thread had to drop because this thread did not keep up.
    quint64 droppedCaptureBuffers() const;

    // File recording into a private temporary file in this recorder's format (WAV, AAC in MPEG-4 or
    // Ogg/Opus).
    QCoro::Task<> start();
    QByteArray stop();
    void pause();
    void resume();
    void cancel();

    // Encoders for recordings.
    static QByteArray encodePCMToOGG(const QByteArray& pcm);
    static QByteArray wrapPCMInWAV(const QByteArray& pcm);
    // 16 kHz PCM as an MPEG-4 file with one AAC-LC track at 48 kHz, mono, 64 kbit/s, made through two
    // scratch files in the private temporary folder that are gone when it returns. Throws
    // AudioRecorderError (recordingFailed), for no audio among other causes.
    static QByteArray encodePCMToM4A(const QByteArray& pcm);
    static std::vector<float> pcmInt16ToFloat32(const QByteArray& pcm);
    // The level of 16-bit PCM: -60 dBFS and below give 0, full scale 1.
    static float computeAudioLevel(const QByteArray& pcm);
    static float computeAudioLevel(std::span<const qint16> samples);

    // Connects to the audio server once per process, off the calling thread, so the first dictation does
    // not pay for it. Later calls only log.
    static void prewarmPulseAudioOutput(const QString& reason);

private:
    quint64 beginStreamingSessionEpoch(bool retainAudio);
    void drainHandoff(std::optional<quint64> acceptedEpoch, bool deliverLevels);
    void appendStreamingPCM(const qint16* samples, std::uint32_t count, std::optional<float> level,
                            quint64 epoch, bool deliverLevels);
    void deliverStreamingLevel(float level, quint64 epoch);
    void updateVADAndSilence(float level);
    void openVADWindow();
    double now() const;

    Format m_format;
    Dependencies m_dependencies;
    State m_state = State::idle;
    float m_audioLevel = 0;
    std::optional<QString> m_fileURL;

    bool m_voiceDetectedInVADWindow = false;
    std::optional<double> m_vadWindowEndTime;
    bool m_vadMonitoringActive = false;
    std::optional<double> m_silenceStartTime;

    std::shared_ptr<ChunkStream> m_pcmChunkStream;

    QByteArray m_chunkAccumulator;
    QByteArray m_streamingPCMBuffer;
    bool m_retainsStreamingAudio = true;
    std::optional<qint64> m_configuredByteLimit;
    std::function<void()> m_configuredLimitCallback;
    qint64 m_activeByteLimit = 0;
    std::function<void()> m_activeLimitCallback;
    bool m_didReachActiveLimit = false;
    quint64 m_nextStreamingSessionEpoch = 0;
    std::optional<quint64> m_activeStreamingSessionEpoch;
    std::optional<double> m_streamingStartTime;

    std::shared_ptr<CaptureHandoff> m_handoff;
    QSocketNotifier* m_handoffNotifier = nullptr;
    std::unique_ptr<PulseCaptureBackend> m_capture;

    // File recording.
    struct FileRecording;
    std::unique_ptr<FileRecording> m_fileRecording;
    bool m_startingFileRecording = false;
    QTimer* m_levelTimer = nullptr;
    void updateFileRecordingLevel();
    void endFileRecording();
};

} // namespace TessimarCore
