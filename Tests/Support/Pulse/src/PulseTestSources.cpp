#include <TessimarCore/Services/Audio/WaveFileWriter.h>
#include <TestSupport/PulseTestSources.h>
#include <TestSupport/TestServices.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTest>
#include <QtEndian>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <pulse/context.h>
#include <pulse/thread-mainloop.h>

namespace PulseTestSources {

QString pactl(const QStringList& arguments) {
    QProcess process;
    process.start(QStringLiteral("pactl"), arguments);
    if (!process.waitForFinished(30000) || process.exitCode() != 0)
        return {};
    return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
}

bool awaitsServer(TessimarCore::PulseAudioConnection& connection) {
    pa_threaded_mainloop_lock(connection.mainloop());
    const pa_context* context = connection.context();
    // Negative (an error) once the context has failed.
    const bool waiting = context && pa_context_is_pending(context) > 0;
    pa_threaded_mainloop_unlock(connection.mainloop());
    return waiting;
}

SilentStream::SilentStream(const QString& sink, const QString& server)
    : m_process(std::make_unique<QProcess>()) {
    const QStringList address =
        server.isEmpty() ? QStringList{} : QStringList{QStringLiteral("--server=") + server};
    m_process->setProcessChannelMode(QProcess::MergedChannels);
    m_process->start(QStringLiteral("pacat"),
                     address + QStringList{QStringLiteral("--playback"), QStringLiteral("--verbose"),
                                           QStringLiteral("--device=") + sink,
                                           QStringLiteral("--latency-msec=10"), QStringLiteral("--raw"),
                                           QStringLiteral("/dev/zero")});
    QByteArray said;
    QDeadlineTimer deadline(30000);
    while (!said.contains("Stream successfully created") && !deadline.hasExpired() &&
           m_process->state() != QProcess::NotRunning) {
        m_process->waitForReadyRead(100);
        said += m_process->readAll();
    }
    // The sink takes its streams' latency only once the block it is in has played, and a new sink's
    // first block is 2 s long; a suspension and resumption starts a short one at once.
    PulseTestSources::pactl(address + QStringList{QStringLiteral("suspend-sink"), sink, QStringLiteral("1")});
    PulseTestSources::pactl(address + QStringList{QStringLiteral("suspend-sink"), sink, QStringLiteral("0")});
}

SilentStream::~SilentStream() {
    if (m_process->state() != QProcess::NotRunning) {
        m_process->kill();
        m_process->waitForFinished(5000);
    }
}

TestMicrophone::TestMicrophone(const QString& name, const QString& server, int sampleRate,
                               const QString& deviceBus)
    : m_server(server) {
    const QString suffix = QStringLiteral("%1_%2").arg(name).arg(QCoreApplication::applicationPid());
    m_sinkName = QStringLiteral("orvo_sink_") + suffix;
    m_sourceName = QStringLiteral("orvo_mic_") + suffix;
    const QStringList rate =
        sampleRate > 0 ? QStringList{QStringLiteral("rate=%1").arg(sampleRate)} : QStringList{};
    m_sinkModule = pactl(QStringList{QStringLiteral("load-module"), QStringLiteral("module-null-sink"),
                                     QStringLiteral("sink_name=") + m_sinkName,
                                     QStringLiteral("sink_properties=device.description=Sink_") + suffix} +
                         rate);
    if (m_sinkModule.isEmpty())
        return;
    const QString bus = deviceBus.isEmpty() ? QString() : QStringLiteral(" device.bus=") + deviceBus;
    m_sourceModule = pactl(QStringList{QStringLiteral("load-module"), QStringLiteral("module-remap-source"),
                                       QStringLiteral("source_name=") + m_sourceName,
                                       QStringLiteral("master=") + m_sinkName + QStringLiteral(".monitor"),
                                       QStringLiteral("source_properties=\"device.description=Microphone_") +
                                           suffix + bus + QStringLiteral("\"")} +
                           rate);
    if (!m_sourceModule.isEmpty())
        m_silence = std::make_unique<SilentStream>(m_sinkName, m_server);
}

QString TestMicrophone::pactl(const QStringList& arguments) const {
    if (m_server.isEmpty())
        return PulseTestSources::pactl(arguments);
    return PulseTestSources::pactl(QStringList{QStringLiteral("--server=") + m_server} + arguments);
}

void TestMicrophone::unloadSource() {
    if (!m_sourceModule.isEmpty())
        pactl({QStringLiteral("unload-module"), m_sourceModule});
    m_sourceModule.clear();
}

TestMicrophone::~TestMicrophone() {
    m_silence.reset();
    unloadSource();
    if (!m_sinkModule.isEmpty())
        pactl({QStringLiteral("unload-module"), m_sinkModule});
}

Playback::Playback(const QString& sink, const QString& wavFile, const QString& server,
                   int latencyMilliseconds)
    : m_process(std::make_unique<QProcess>()) {
    QStringList arguments{QStringLiteral("--device=") + sink, wavFile};
    if (!server.isEmpty())
        arguments.prepend(QStringLiteral("--server=") + server);
    if (latencyMilliseconds > 0)
        arguments.prepend(QStringLiteral("--latency-msec=%1").arg(latencyMilliseconds));
    m_process->start(QStringLiteral("paplay"), arguments);
    m_process->waitForStarted(5000);
}

Playback::~Playback() {
    if (m_process->state() != QProcess::NotRunning) {
        m_process->kill();
        m_process->waitForFinished(5000);
    }
}

bool Playback::waitForFinished(int milliseconds) {
    QDeadlineTimer deadline(milliseconds);
    while (m_process->state() != QProcess::NotRunning && !deadline.hasExpired())
        QTest::qWait(20);
    return m_process->state() == QProcess::NotRunning && m_process->exitCode() == 0;
}

SampleFeed::SampleFeed(const QString& sink, const QString& server)
    : m_process(std::make_unique<QProcess>()) {
    m_process->setProcessChannelMode(QProcess::ForwardedOutputChannel);
    m_process->start(QStringLiteral("pacat"),
                     {QStringLiteral("--server=") + server, QStringLiteral("--playback"),
                      QStringLiteral("--verbose"), QStringLiteral("--device=") + sink,
                      QStringLiteral("--latency-msec=10"), QStringLiteral("--raw"),
                      QStringLiteral("--format=s16le"), QStringLiteral("--rate=%1").arg(sampleRate),
                      QStringLiteral("--channels=1")});
    QByteArray said;
    QDeadlineTimer deadline(30000);
    while (!said.contains("Stream successfully created") && !deadline.hasExpired() &&
           m_process->state() != QProcess::NotRunning) {
        m_process->waitForReadyRead(100);
        said += m_process->readAllStandardError();
    }
    m_ready = said.contains("Stream successfully created");
}

SampleFeed::~SampleFeed() {
    m_process->kill();
    m_process->waitForFinished(5000);
}

void SampleFeed::play(const std::vector<qint16>& samples) {
    m_process->write(reinterpret_cast<const char*>(samples.data()), qint64(samples.size() * sizeof(qint16)));
}

std::vector<qint16> TimeMarker::samples(int sampleRate, double seconds) {
    std::vector<qint16> sweep(std::size_t(seconds * sampleRate));
    for (std::size_t i = 0; i < sweep.size(); ++i) {
        const double t = double(i) / sampleRate;
        const double phase = 2 * M_PI * (startHz * t + hzPerSecond * t * t / 2);
        sweep[i] = qint16(std::lround(32767.0 / 3 * std::sin(phase)));
    }
    return sweep;
}

namespace {

// The power of `frequency` in a stretch of samples (Goertzel).
double toneMarkerPower(const float* samples, std::size_t count, double frequency, double sampleRate) {
    const double coefficient = 2 * std::cos(2 * M_PI * frequency / sampleRate);
    double previous = 0, beforePrevious = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const double current = samples[i] + coefficient * previous - beforePrevious;
        beforePrevious = previous;
        previous = current;
    }
    return previous * previous + beforePrevious * beforePrevious - coefficient * previous * beforePrevious;
}

// The strongest frequency of a stretch: a coarse search, then a fine one around its peak.
double toneMarkerPitch(const float* samples, std::size_t count, double sampleRate) {
    const auto strongest = [&](double from, double to, double step) {
        double best = from, bestPower = -1;
        for (double frequency = from; frequency <= to; frequency += step)
            if (const double power = toneMarkerPower(samples, count, frequency, sampleRate);
                power > bestPower) {
                bestPower = power;
                best = frequency;
            }
        return best;
    };
    const double coarse = strongest(100, sampleRate / 2 - 100, 20);
    return strongest(coarse - 20, coarse + 20, 1);
}

} // namespace

std::optional<double> TimeMarker::offsetAtStart(const std::vector<float>& audio, double sampleRate) {
    // 30 ms windows 10 ms apart; the sweep moves 30 Hz within one, well inside what the search tells apart.
    const auto window = std::size_t(sampleRate * 0.03);
    const auto hop = std::size_t(sampleRate * 0.01);
    constexpr double soundLevel = 0.05;
    constexpr std::size_t windowsUsed = 15;
    std::vector<double> offsets;
    for (std::size_t start = 0; start + window <= audio.size() && offsets.size() < windowsUsed;
         start += hop) {
        double sum = 0;
        for (std::size_t i = start; i < start + window; ++i)
            sum += double(audio[i]) * audio[i];
        if (std::sqrt(sum / double(window)) < soundLevel) {
            // Only the sweep's first stretch counts: a gap after it began ends the search.
            if (!offsets.empty())
                break;
            continue;
        }
        const double pitch = toneMarkerPitch(audio.data() + start, window, sampleRate);
        const double intoSweep = (pitch - startHz) / hzPerSecond;
        const double at = (double(start) + double(window) / 2) / sampleRate;
        offsets.push_back(intoSweep - at);
    }
    if (offsets.size() < windowsUsed)
        return std::nullopt;
    std::sort(offsets.begin(), offsets.end());
    return offsets[offsets.size() / 2];
}

MonitorRecording::MonitorRecording(const QString& sink, const QString& server)
    : m_process(std::make_unique<QProcess>()) {
    m_process->start(QStringLiteral("parec"),
                     {QStringLiteral("--server=") + server, QStringLiteral("--latency-msec=20"),
                      QStringLiteral("--device=") + sink + QStringLiteral(".monitor"),
                      QStringLiteral("--format=s16le"), QStringLiteral("--channels=1"),
                      QStringLiteral("--raw")});
    // A monitor delivers silence while nothing plays: the first samples show the recorder is attached.
    QDeadlineTimer deadline(30000);
    while (m_samples == 0 && !deadline.hasExpired() && m_process->state() != QProcess::NotRunning) {
        m_process->waitForReadyRead(100);
        readSamples();
    }
}

MonitorRecording::~MonitorRecording() {
    m_process->kill();
    m_process->waitForFinished(5000);
}

void MonitorRecording::readSamples() {
    m_pending += m_process->readAllStandardOutput();
    const qsizetype whole = m_pending.size() / 2 * 2;
    for (qsizetype at = 0; at < whole; at += 2)
        m_peak = std::max(m_peak, std::abs(int(qFromLittleEndian<qint16>(m_pending.constData() + at))));
    m_samples += whole / 2;
    m_pending.remove(0, whole);
}

bool MonitorRecording::waitForSound(int level, std::chrono::milliseconds limit) {
    QDeadlineTimer deadline(limit);
    for (;;) {
        readSamples();
        if (m_peak >= level)
            return true;
        if (deadline.hasExpired() || m_process->state() == QProcess::NotRunning)
            return false;
        QTest::qWait(20);
    }
}

PrivateServer::PrivateServer(bool withOutputSink) {
    // Short: a unix socket path must stay under 108 bytes.
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR", QDir::tempPath());
    const QString folder = runtime + QStringLiteral("/pa-%1").arg(QCoreApplication::applicationPid());
    QDir().mkpath(folder);
    m_folder = folder;
    const QString socket = folder + QStringLiteral("/native");
    QFile script(folder + QStringLiteral("/server.pa"));
    script.open(QIODevice::WriteOnly);
    script.write(
        QStringLiteral("load-module module-native-protocol-unix auth-anonymous=1 socket=%1\n"
                       "load-module module-null-sink sink_name=privatesink\n"
                       "load-module module-remap-source source_name=privatemic master=privatesink.monitor\n"
                       "set-default-source privatemic\n%2")
            .arg(socket, withOutputSink
                             ? QStringLiteral("load-module module-null-sink sink_name=privateoutput\n"
                                              "set-default-sink privateoutput\n")
                             : QString())
            .toUtf8());
    script.close();
    m_address = QStringLiteral("unix:") + socket;
    launch();
}

bool PrivateServer::launch() {
    m_process = std::make_unique<QProcess>();
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("PULSE_RUNTIME_PATH"), m_folder + QStringLiteral("/runtime"));
    environment.insert(QStringLiteral("PULSE_STATE_PATH"), m_folder + QStringLiteral("/state"));
    environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QStringLiteral("disabled:"));
    m_process->setProcessEnvironment(environment);
    m_process->start(QStringLiteral("pulseaudio"),
                     {QStringLiteral("-n"), QStringLiteral("-F"), m_folder + QStringLiteral("/server.pa"),
                      QStringLiteral("--daemonize=no"), QStringLiteral("--exit-idle-time=-1"),
                      QStringLiteral("--use-pid-file=no"),
                      QStringLiteral("--log-target=file:") + m_folder + QStringLiteral("/pa.log")});
    // The process counts as running only once QProcess has seen it start; a server that answers before
    // that would otherwise read as not running. Generous limits: a loaded machine starts it slowly.
    if (!m_process->waitForStarted(30000)) {
        qWarning("private PulseAudio server did not start: %s", qPrintable(m_process->errorString()));
        return false;
    }
    QDeadlineTimer deadline(30000);
    while (!deadline.hasExpired() && m_process->state() == QProcess::Running) {
        if (!pactl({QStringLiteral("--server=") + m_address, QStringLiteral("info")}).isEmpty()) {
            m_silence = std::make_unique<SilentStream>(QStringLiteral("privatesink"), m_address);
            return true;
        }
        QTest::qWait(100);
    }
    QFile log(m_folder + QStringLiteral("/pa.log"));
    log.open(QIODevice::ReadOnly);
    qWarning("private PulseAudio server did not start: %s %s", log.readAll().constData(),
             m_process->readAllStandardError().constData());
    return false;
}

void PrivateServer::stop() {
    thaw();
    m_silence.reset();
    m_process->terminate();
    if (!m_process->waitForFinished(5000))
        m_process->kill();
    m_process->waitForFinished(5000);
}

PrivateServer::~PrivateServer() {
    stop();
    QDir(m_folder).removeRecursively();
}

bool PrivateServer::isRunning() const {
    return m_process->state() == QProcess::Running &&
           !pactl({QStringLiteral("--server=") + m_address, QStringLiteral("info")}).isEmpty();
}

QString PrivateServer::pactl(const QStringList& arguments) const {
    return PulseTestSources::pactl(QStringList{QStringLiteral("--server=") + m_address} + arguments);
}

std::optional<bool> PrivateServer::sinkMuted(const QString& sink) const {
    const QString answer = pactl({QStringLiteral("get-sink-mute"), sink});
    if (answer.endsWith(QStringLiteral("yes")))
        return true;
    if (answer.endsWith(QStringLiteral("no")))
        return false;
    return std::nullopt;
}

bool PrivateServer::waitForSinkMute(const QString& sink, bool muted, std::chrono::milliseconds limit) const {
    QDeadlineTimer deadline(limit);
    for (;;) {
        if (sinkMuted(sink) == muted)
            return true;
        if (deadline.hasExpired())
            return false;
        QTest::qWait(20);
    }
}

void PrivateServer::freeze() {
    ::kill(pid_t(m_process->processId()), SIGSTOP);
}

void PrivateServer::thaw() {
    if (m_process->state() == QProcess::Running)
        ::kill(pid_t(m_process->processId()), SIGCONT);
}

void PrivateServer::kill() {
    m_process->kill();
    m_process->waitForFinished(5000);
}

bool PrivateServer::restart() {
    stop();
    return launch();
}

WaveFile WaveFile::read(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray bytes = file.readAll();
    auto le32 = [&](qsizetype at) { return qFromLittleEndian<quint32>(bytes.constData() + at); };
    WaveFile wave;
    qsizetype at = 12;
    int channels = 1;
    while (at + 8 <= bytes.size()) {
        const QByteArray id = bytes.mid(at, 4);
        const quint32 size = le32(at + 4);
        if (id == "fmt ") {
            channels = qFromLittleEndian<quint16>(bytes.constData() + at + 10);
            wave.sampleRate = int(le32(at + 12));
        } else if (id == "data") {
            const qsizetype available = std::min<qsizetype>(size, bytes.size() - at - 8);
            const auto* samples = reinterpret_cast<const qint16*>(bytes.constData() + at + 8);
            for (qsizetype i = 0; i < available / 2; i += channels)
                wave.samples.push_back(samples[i]);
            break;
        }
        at += 8 + size + (size & 1);
    }
    return wave;
}

bool WaveFile::write(const QString& path) const {
    const auto dataSize = quint32(samples.size() * sizeof(qint16));
    const QByteArray header = TessimarCore::WaveFileWriter::header(sampleRate, 1, dataSize);
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(header) == header.size() &&
           file.write(reinterpret_cast<const char*>(samples.data()), qint64(dataSize)) == qint64(dataSize);
}

std::vector<double> envelope(const qint16* samples, std::size_t count, int sampleRate, double windowSeconds) {
    const auto window = std::size_t(sampleRate * windowSeconds);
    std::vector<double> result;
    for (std::size_t start = 0; window > 0 && start + window <= count; start += window) {
        double sum = 0;
        for (std::size_t i = start; i < start + window; ++i)
            sum += double(samples[i]) * samples[i];
        result.push_back(std::sqrt(sum / double(window)));
    }
    return result;
}

double bestCorrelation(const std::vector<double>& a, const std::vector<double>& b) {
    double best = -1;
    for (std::size_t lag = 0; lag + b.size() <= a.size(); ++lag) {
        double meanA = 0, meanB = 0;
        for (std::size_t i = 0; i < b.size(); ++i) {
            meanA += a[lag + i];
            meanB += b[i];
        }
        meanA /= double(b.size());
        meanB /= double(b.size());
        double covariance = 0, varianceA = 0, varianceB = 0;
        for (std::size_t i = 0; i < b.size(); ++i) {
            covariance += (a[lag + i] - meanA) * (b[i] - meanB);
            varianceA += (a[lag + i] - meanA) * (a[lag + i] - meanA);
            varianceB += (b[i] - meanB) * (b[i] - meanB);
        }
        if (varianceA > 0 && varianceB > 0)
            best = std::max(best, covariance / std::sqrt(varianceA * varianceB));
    }
    return best;
}

} // namespace PulseTestSources
