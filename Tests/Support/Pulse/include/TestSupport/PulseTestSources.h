#pragma once

#include <TessimarCore/Services/Audio/PulseAudioConnection.h>

#include <QProcess>
#include <QString>

#include <chrono>
#include <memory>
#include <optional>
#include <vector>

// Sources of the test PulseAudio server for capture and device tests. Each test program makes its own
// null sink and microphone, so programs running in parallel never hear each other.
namespace PulseTestSources {

// Runs pactl with `arguments`; its standard output, or nothing on failure.
QString pactl(const QStringList& arguments);

// True while `connection` waits for the server to answer a request it sent (a query, a stream's
// creation): with the server frozen, it shows that the request is on its way.
bool awaitsServer(TessimarCore::PulseAudioConnection& connection);

// Silence played into a null sink at a latency of 10 ms (pacat), of the harness's server or the one at
// `server`, until destruction. A null sink renders in blocks as long as its streams let it, 2 s with none
// or with a player of the default buffer, so a recorder of a microphone that hears it would get its first
// samples only when the block the sink is in has played; a real microphone delivers at its own pace from
// the start.
class SilentStream {
public:
    SilentStream(const QString& sink, const QString& server);
    SilentStream(const SilentStream&) = delete;
    SilentStream& operator=(const SilentStream&) = delete;
    ~SilentStream();

private:
    std::unique_ptr<QProcess> m_process;
};

// A null sink and a remap source that hears it (a real source, not a monitor), named after `name` and
// the process, on the harness's server or the one at `server`, at the server's rate or `sampleRate`, with
// silence playing into the sink; with `deviceBus` ("bluetooth", "usb") the source says it is on that bus,
// as a device's source does. Unloaded on destruction.
class TestMicrophone {
public:
    explicit TestMicrophone(const QString& name, const QString& server = {}, int sampleRate = 0,
                            const QString& deviceBus = {});
    TestMicrophone(const TestMicrophone&) = delete;
    TestMicrophone& operator=(const TestMicrophone&) = delete;
    ~TestMicrophone();

    bool isLoaded() const { return !m_sinkModule.isEmpty() && !m_sourceModule.isEmpty(); }
    QString sinkName() const { return m_sinkName; }
    QString sourceName() const { return m_sourceName; }
    // Unloads the source alone (the device vanishes).
    void unloadSource();

private:
    QString pactl(const QStringList& arguments) const;

    QString m_server;
    QString m_sinkName;
    QString m_sourceName;
    QString m_sinkModule;
    QString m_sourceModule;
    std::unique_ptr<SilentStream> m_silence;
};

// Plays a WAV file into a sink at real-time pace (paplay), of the harness's server or the one at `server`;
// stopped on destruction. With `latencyMilliseconds` the sink renders in blocks that short, so a microphone
// that hears it delivers at its own pace from the start, as a real one does; by default the player's
// buffer lets the sink render seconds at a time.
class Playback {
public:
    Playback(const QString& sink, const QString& wavFile, const QString& server = {},
             int latencyMilliseconds = 0);
    Playback(const Playback&) = delete;
    Playback& operator=(const Playback&) = delete;
    ~Playback();
    bool waitForFinished(int milliseconds);

private:
    std::unique_ptr<QProcess> m_process;
};

// Raw 16 kHz mono samples played into a sink as soon as they are written, at a latency of 10 ms (pacat
// reading its standard input), of the server at `server`; nothing plays while nothing is written. For a
// sound that must start at a known moment, which a player started then would only reach after its own
// start-up.
class SampleFeed {
public:
    static constexpr int sampleRate = 16000;

    SampleFeed(const QString& sink, const QString& server);
    SampleFeed(const SampleFeed&) = delete;
    SampleFeed& operator=(const SampleFeed&) = delete;
    ~SampleFeed();

    // The stream is open on the server.
    bool isReady() const { return m_ready; }
    void play(const std::vector<qint16>& samples);

private:
    std::unique_ptr<QProcess> m_process;
    bool m_ready = false;
};

// A sweep whose pitch rises steadily with time, so that any short stretch of it tells how far into the
// sweep it is: played into a microphone at a moment, it finds that moment again in what a recorder of the
// microphone kept, whatever was lost or added before it.
struct TimeMarker {
    static constexpr double startHz = 300;
    static constexpr double hzPerSecond = 1000;

    // `seconds` of the sweep at `sampleRate`, at a third of full scale.
    static std::vector<qint16> samples(int sampleRate, double seconds);
    // How far into the sweep the first sample of `audio` lies, in seconds: negative when the audio began
    // that long before the sweep did. Nothing when the sweep is not heard in it.
    static std::optional<double> offsetAtStart(const std::vector<float>& audio, double sampleRate);
};

// Records what a sink renders (its monitor, mono 16-bit) with a latency short enough that a sound shows up
// while it plays; stopped on destruction.
class MonitorRecording {
public:
    MonitorRecording(const QString& sink, const QString& server);
    MonitorRecording(const MonitorRecording&) = delete;
    MonitorRecording& operator=(const MonitorRecording&) = delete;
    ~MonitorRecording();
    // Samples arrive: the recorder is attached.
    bool isRecording() const { return m_samples > 0; }
    // Until a sample of at least `level` has been recorded, for at most `limit`.
    bool waitForSound(int level, std::chrono::milliseconds limit);

private:
    void readSamples();

    std::unique_ptr<QProcess> m_process;
    QByteArray m_pending;
    qint64 m_samples = 0;
    int m_peak = 0;
};

// A PulseAudio server of the test's own, with a null sink and a microphone ("privatemic") that hears
// it (silence plays into the sink while the server runs), which the test may freeze (SIGSTOP) to play a
// server that never answers, kill, or restart, without disturbing the harness's server that other test
// programs share.
class PrivateServer {
public:
    // `withOutputSink`: a second null sink, "privateoutput", is the default sink, so what the test
    // mutes or plays as the desktop's output is not what feeds the microphone.
    explicit PrivateServer(bool withOutputSink = false);
    PrivateServer(const PrivateServer&) = delete;
    PrivateServer& operator=(const PrivateServer&) = delete;
    ~PrivateServer();

    bool isRunning() const;
    QString address() const { return m_address; }
    // pactl against this server.
    QString pactl(const QStringList& arguments) const;
    // The sink's mute as pactl reads it; nothing when it cannot.
    std::optional<bool> sinkMuted(const QString& sink) const;
    // Reads the sink until it shows `muted`, for at most `limit`.
    bool waitForSinkMute(const QString& sink, bool muted,
                         std::chrono::milliseconds limit = std::chrono::seconds(30)) const;
    void freeze();
    void thaw();
    // Ends the server as a crash does (SIGKILL, also when frozen): its clients' connections break.
    void kill();
    // Stops the server as a restart does (SIGTERM) and starts a fresh one at the same address; true once
    // the new one answers.
    bool restart();

private:
    bool launch();
    void stop();

    std::unique_ptr<QProcess> m_process;
    std::unique_ptr<SilentStream> m_silence;
    QString m_address;
    QString m_folder;
};

// The mono 16-bit samples of a WAV file and its rate; empty when it cannot be read.
struct WaveFile {
    std::vector<qint16> samples;
    int sampleRate = 0;
    static WaveFile read(const QString& path);
    // Writes the samples as a mono 16-bit WAV file; false when it cannot.
    bool write(const QString& path) const;
};

// RMS of consecutive windows of `windowSeconds`.
std::vector<double> envelope(const qint16* samples, std::size_t count, int sampleRate, double windowSeconds);
// The best normalised correlation of `b` against `a` over every lag where b fits inside a.
double bestCorrelation(const std::vector<double>& a, const std::vector<double>& b);

} // namespace PulseTestSources
