// Whether a dictation's recording keeps all of the speech played into the microphone, with every core of
// the recorder busy beside it, beside the same dictations on an idle machine. Each iteration is one
// dictation: the recorder (as the helper builds it, on the main thread) records a private server's
// microphone while a second of speech plays into it at its pace; on the loaded rows the recorder's
// threads are kept to four cores with a busy loop pinned to each, and on the last row the recorder's
// thread is also held up for a second after the start, as a loaded desktop's start work holds it. The
// recording is aligned with the clip by cross-correlation of their 10 ms energies; a dictation loses speech
// when 20 ms or more of the clip's speech is missing from it. Reported: dictations, those losing speech, the
// speech lost and the buffers the capture dropped; the loaded rows should lose none, as the reference does.
#include "BenchmarkRun.h"
#include "SpeechFixture.h"
#include "TestServices.h"

#include <TessimarCore/Services/Audio/AudioRecorder.h>
#include <TessimarCore/Services/Audio/PulseAudioConnection.h>
#include <TestSupport/Await.h>
#include <TestSupport/PulseTestSources.h>

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <benchmark/benchmark.h>
#include <cmath>
#include <pthread.h>
#include <sched.h>
#include <thread>
#include <vector>

using namespace TessimarCore;

namespace {

constexpr int frameSamples = 160; // 10 ms at 16 kHz
constexpr double clipSeconds = 1.0;

// The cores the recorder gets: up to four of those the process may use, with every thread the process
// has (and so every thread these start) kept to them, and a busy loop pinned to each of them, until
// destruction. The sound server and the feed, started before, keep the other cores: what is measured is
// the recorder falling behind, not the server.
class BusyHelperCores {
public:
    BusyHelperCores() {
        sched_getaffinity(0, sizeof m_allowed, &m_allowed);
        cpu_set_t helper;
        CPU_ZERO(&helper);
        std::vector<int> cores;
        for (int core = 0; core < CPU_SETSIZE && cores.size() < 4; ++core)
            if (CPU_ISSET(core, &m_allowed)) {
                CPU_SET(core, &helper);
                cores.push_back(core);
            }
        setForEveryThread(helper);
        for (const int core : cores)
            m_threads.emplace_back([this, core] {
                cpu_set_t one;
                CPU_ZERO(&one);
                CPU_SET(core, &one);
                pthread_setaffinity_np(pthread_self(), sizeof one, &one);
                volatile std::uint64_t spin = 0;
                while (!m_stop.load(std::memory_order_relaxed))
                    spin = spin + 1;
            });
    }
    ~BusyHelperCores() {
        m_stop = true;
        for (std::thread& thread : m_threads)
            thread.join();
        setForEveryThread(m_allowed);
    }

private:
    static void setForEveryThread(const cpu_set_t& cores) {
        for (const QString& task :
             QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot))
            sched_setaffinity(pid_t(task.toInt()), sizeof cores, &cores);
    }

    cpu_set_t m_allowed;
    std::atomic<bool> m_stop{false};
    std::vector<std::thread> m_threads;
};

std::vector<double> frameEnergies(const std::vector<float>& samples) {
    std::vector<double> energies(samples.size() / frameSamples);
    for (std::size_t frame = 0; frame < energies.size(); ++frame) {
        double sum = 0;
        for (int i = 0; i < frameSamples; ++i) {
            const double value = samples[frame * frameSamples + std::size_t(i)];
            sum += value * value;
        }
        energies[frame] = sum / frameSamples;
    }
    return energies;
}

// The clip's speech frames missing from the recording, once the two are aligned where their energies
// correlate best.
int lostSpeechFrames(const std::vector<float>& clip, const std::vector<float>& recording) {
    const std::vector<double> played = frameEnergies(clip);
    const std::vector<double> heard = frameEnergies(recording);
    const double loudest = *std::max_element(played.begin(), played.end());
    int bestLag = 0;
    double best = -1;
    for (int lag = 0; lag + 1 < int(heard.size()); ++lag) {
        double sum = 0;
        for (std::size_t frame = 0; frame < played.size() && lag + frame < heard.size(); ++frame)
            sum += std::sqrt(played[frame] * heard[std::size_t(lag) + frame]);
        if (sum > best) {
            best = sum;
            bestLag = lag;
        }
    }
    int lost = 0;
    for (std::size_t frame = 0; frame < played.size(); ++frame) {
        if (played[frame] < loudest * 0.01)
            continue; // a pause of the clip
        // Resampling at the server smears an onset over a neighbouring frame.
        const std::size_t at = std::size_t(bestLag) + frame;
        double near = 0;
        for (std::size_t index = at > 0 ? at - 1 : 0; index <= at + 1 && index < heard.size(); ++index)
            near = std::max(near, heard[index]);
        if (near < played[frame] * 0.1)
            ++lost;
    }
    return lost;
}

void runFor(std::chrono::milliseconds span) {
    QEventLoop loop;
    QTimer::singleShot(span, &loop, &QEventLoop::quit);
    loop.exec();
}

// args: 0 idle (the reference), 1 every core busy, 2 every core busy and the recorder held up at start.
void BM_DictationKeepsItsSpeech(benchmark::State& state) {
    const auto load = int(state.range(0));
    PulseTestSources::PrivateServer server;
    if (!server.isRunning()) {
        state.SkipWithError("the private sound server did not start");
        return;
    }
    const std::vector<float> clip = speechFixture(clipSeconds);
    std::vector<qint16> samples(clip.size());
    std::transform(clip.begin(), clip.end(), samples.begin(),
                   [](float value) { return qint16(std::lrint(value * 32767.0f)); });
    AudioRecorder::Dependencies dependencies;
    dependencies.connection = std::make_shared<PulseAudioConnection>(server.address());
    AudioRecorder recorder(AudioRecorder::Format::ogg, dependencies);
    recorder.preferredInputDeviceUID = QStringLiteral("privatemic");
    PulseTestSources::SampleFeed feed(QStringLiteral("privatesink"), server.address());
    if (!feed.isReady()) {
        state.SkipWithError("the feed into the microphone did not open");
        return;
    }
    std::optional<BusyHelperCores> busy;
    if (load > 0)
        busy.emplace();

    int dictations = 0;
    int losing = 0;
    int lostFrames = 0;
    const quint64 droppedBefore = recorder.droppedCaptureBuffers();
    for (auto _ : state) {
        TestSupport::await(recorder.startStreaming(true), std::chrono::seconds(60));
        feed.play(samples);
        // The feed's process takes the clip on the next turns of the loop: the speech is playing before
        // the recorder's thread is held up.
        runFor(std::chrono::milliseconds(50));
        if (load == 2) {
            // The recorder's thread does other work while the capture fills the hand-off.
            const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(1);
            while (std::chrono::steady_clock::now() < until) {
            }
        }
        runFor(std::chrono::milliseconds(int(clipSeconds * 1000) + 550));
        const QByteArray pcm = recorder.stopStreaming();
        std::vector<float> recording(std::size_t(pcm.size() / 2));
        const auto* values = reinterpret_cast<const qint16*>(pcm.constData());
        for (std::size_t i = 0; i < recording.size(); ++i)
            recording[i] = float(values[i]) / 32767.0f;
        const int lost = lostSpeechFrames(clip, recording);
        ++dictations;
        losing += lost >= 2 ? 1 : 0;
        lostFrames += lost;
    }
    state.counters["dictations"] = dictations;
    state.counters["losing_speech"] = losing;
    state.counters["lost_speech_ms"] = lostFrames * 10;
    state.counters["dropped_buffers"] = double(recorder.droppedCaptureBuffers() - droppedBefore);
}
BENCHMARK(BM_DictationKeepsItsSpeech)
    ->ArgName("load")
    ->Arg(0)
    ->Arg(1)
    ->Arg(2)
    ->Iterations(100)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

} // namespace

int main(int argc, char** argv) {
    runInsideTestServices(argc, argv);
    QCoreApplication application(argc, argv);
    return runBenchmarks(argc, argv);
}
