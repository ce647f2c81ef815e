// A protected recording's start up to its confirmed mute (the worker on its own thread, over a private
// PulseAudio server's default null sink and a journal in a temporary folder: the journal's read and its
// three durable writes, the listeners, their pause, the mute write and its confirmation by callback and
// read) beside what it cannot do without: a bare mute write of the same sink and its change event on the
// same server, plus three bare write, fsync, rename and folder-fsync cycles of the journal's bytes in the
// same folder. The start reports its mean wall time as a ratio of the bare steps', measured first in the
// same run ("x_bare"); the goal is 2x. Beside them, the start-up recovery with a journal that holds no
// entry, as the helper's start path runs it on a fresh worker, and a bare load() of that journal on the
// caller's thread; the goal is 1.5x. The same recovery on a worker that was called before makes its one
// trip through the worker's thread.
#include "BenchmarkRun.h"
#include "TestServices.h"

#include <CommonKit/LogKit.h>
#include <Shared/OutputMute/OutputMuteRecoveryJournalDocument.h>
#include <Shared/OutputMute/ProtectedRecordingOutputMuteWorker.h>
#include <TessimarCore/Services/Audio/PulseAudioConnection.h>
#include <TessimarCore/Services/Audio/PulseRecordingOutputSystem.h>
#include <TestSupport/Await.h>
#include <TestSupport/ForwardingOutputSystem.h>
#include <TestSupport/PulseTestSources.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QThread>

#include <atomic>
#include <benchmark/benchmark.h>
#include <condition_variable>
#include <fcntl.h>
#include <unistd.h>

using namespace OrvoKeyboardHelper;
using namespace std::chrono_literals;
using TessimarCore::PulseAudioConnection;
using TessimarCore::RecordingOutputDevice;

namespace {

// The output system as the worker sees it, noting when a read first shows the sink muted after a mute
// write: the moment the worker confirms its mute.
class ConfirmationClock final : public TestSupport::ForwardingOutputSystem {
public:
    using ForwardingOutputSystem::ForwardingOutputSystem;

    void arm() {
        m_writeSeen = false;
        m_confirmedAt.store(0);
        m_timer.start();
    }
    qint64 confirmedAfterNanoseconds() const { return m_confirmedAt.load(); }

    std::optional<bool> readMute(const RecordingOutputDevice& device) override {
        const std::optional<bool> muted = ForwardingOutputSystem::readMute(device);
        if (m_writeSeen && muted == true && m_confirmedAt.load() == 0)
            m_confirmedAt.store(m_timer.nsecsElapsed());
        return muted;
    }
    bool writeMute(bool muted, const RecordingOutputDevice& device) override {
        if (muted)
            m_writeSeen = true;
        return ForwardingOutputSystem::writeMute(muted, device);
    }

private:
    QElapsedTimer m_timer;
    std::atomic<bool> m_writeSeen{false};
    std::atomic<qint64> m_confirmedAt{0};
};

struct Fixture {
    PulseTestSources::PrivateServer server{true};
    QTemporaryDir folder;
    QString journalFolder = folder.path() + QStringLiteral("/AudioRecovery");
    std::shared_ptr<ConfirmationClock> system;
    std::shared_ptr<OutputMuteRecoveryJournal> journal =
        std::make_shared<OutputMuteRecoveryJournal>(journalFolder);
    QThread thread;
    std::unique_ptr<ProtectedRecordingOutputMuteWorker> worker;

    // The bare path's own connection, and the mute events it hears.
    std::shared_ptr<PulseAudioConnection> bare;
    std::uint32_t sink = 0;
    std::mutex lock;
    std::condition_variable changed;
    std::optional<bool> heardMuted;

    Fixture() {
        if (!server.isRunning())
            qFatal("the private PulseAudio server did not start");
        system =
            std::make_shared<ConfirmationClock>(std::make_shared<TessimarCore::PulseRecordingOutputSystem>(
                std::make_shared<PulseAudioConnection>(server.address())));
        thread.start();
        worker = std::make_unique<ProtectedRecordingOutputMuteWorker>(
            ProtectedRecordingOutputMuteWorker::Dependencies{
                system, journal, RecordingOutputTiming{}, RecordingOutputClock::continuous(), {}});
        worker->moveToThread(&thread);

        bare = std::make_shared<PulseAudioConnection>(server.address());
        const std::optional<TessimarCore::PulseSinkInfo> output = bare->defaultSinkInfo(5s);
        if (!output)
            qFatal("no default sink");
        sink = output->index;
        bare->subscribeToSinkEvents([this](const PulseAudioConnection::SinkEvent& event) {
            if (event.kind != PulseAudioConnection::SinkEvent::Kind::sinkChanged || event.index != sink)
                return;
            const std::lock_guard guard(lock);
            heardMuted = event.sink.muted;
            changed.notify_all();
        });
        bare->ensureConnected(5s);
    }
    ~Fixture() {
        QMetaObject::invokeMethod(
            worker.get(), [this] { worker.reset(); }, Qt::BlockingQueuedConnection);
        thread.quit();
        thread.wait();
    }

    // A mute write of the sink and the server's event that tells of it.
    void bareMute(bool muted) {
        {
            const std::lock_guard guard(lock);
            heardMuted.reset();
        }
        if (!bare->setSinkMute(sink, muted, 5s))
            qFatal("the mute write was refused");
        std::unique_lock guard(lock);
        if (!changed.wait_for(guard, 5s, [&] { return heardMuted == muted; }))
            qFatal("no change event");
    }

    // The journal's bytes, durably in place as the journal writes them.
    void durableWrite(const QByteArray& bytes) {
        const QByteArray temporary = (journalFolder + QStringLiteral("/.bench.tmp")).toLocal8Bit();
        const QByteArray target = (journalFolder + QStringLiteral("/bench.json")).toLocal8Bit();
        const int fd =
            ::open(temporary.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0 || ::write(fd, bytes.constData(), size_t(bytes.size())) != bytes.size() ||
            ::fsync(fd) != 0 || ::close(fd) != 0 || ::rename(temporary.constData(), target.constData()) != 0)
            qFatal("a durable write failed");
        const int directory =
            ::open(journalFolder.toLocal8Bit().constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (directory < 0 || ::fsync(directory) != 0)
            qFatal("the folder sync failed");
        ::close(directory);
    }
};

Fixture& fixture() {
    static Fixture instance;
    return instance;
}

// The mean wall time of the bare steps, for the start's ratio.
double bareSeconds = 0;

void BM_BareMuteAndThreeDurableWrites(benchmark::State& state) {
    auto& f = fixture();
    OutputMuteRecoveryJournal::Entry entry{QUuid::createUuid(),
                                           QStringLiteral("privateoutput"),
                                           RecordingOutputRouteProfile::standard,
                                           false,
                                           OutputMuteRecoveryJournal::Phase::owned,
                                           OutputMuteRecoveryJournal::Entry::now(),
                                           0};
    const QByteArray bytes = OutputMuteRecoveryJournalDocument::encodeForWriting({entry});
    f.journal->load(); // the folder, as the journal makes it
    qint64 nanoseconds = 0;
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        f.bareMute(true);
        for (int write = 0; write < 3; ++write)
            f.durableWrite(bytes);
        nanoseconds += timer.nsecsElapsed();
        state.PauseTiming();
        f.bareMute(false);
        state.ResumeTiming();
    }
    bareSeconds = nanoseconds / 1e9 / double(state.iterations());
}
BENCHMARK(BM_BareMuteAndThreeDurableWrites)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ProtectedStartUntilTheMuteIsConfirmed(benchmark::State& state) {
    auto& f = fixture();
    qint64 nanoseconds = 0;
    for (auto _ : state) {
        const QUuid id = QUuid::createUuid();
        f.system->arm();
        TestSupport::await(f.worker->prepare({id, true, TessimarCore::AudioInputTransportClass::builtIn}));
        state.PauseTiming();
        nanoseconds += f.system->confirmedAfterNanoseconds();
        // Given back at once, as at quitting, so the next start finds the sink unmuted and the journal empty.
        TestSupport::await(f.worker->finishForTermination(id));
        state.ResumeTiming();
    }
    if (bareSeconds > 0)
        state.counters["x_bare"] = nanoseconds / 1e9 / double(state.iterations()) / bareSeconds;
}
BENCHMARK(BM_ProtectedStartUntilTheMuteIsConfirmed)->Unit(benchmark::kMillisecond)->UseRealTime();

// The start-up's recovery over a journal that holds no entry, as every run leaves it, with a fresh worker
// and one that was called before, each on a thread of its own.
struct EmptyJournal {
    QTemporaryDir folder;
    std::shared_ptr<OutputMuteRecoveryJournal> journal =
        std::make_shared<OutputMuteRecoveryJournal>(folder.path() + QStringLiteral("/AudioRecovery"));
    QThread freshThread;
    QThread calledThread;
    std::unique_ptr<ProtectedRecordingOutputMuteWorker> fresh = onItsThread(freshThread);
    std::unique_ptr<ProtectedRecordingOutputMuteWorker> called = onItsThread(calledThread);

    EmptyJournal() {
        journal->replaceEntries({});
        TestSupport::await(called->recoveryStatus());
    }
    ~EmptyJournal() {
        for (std::unique_ptr<ProtectedRecordingOutputMuteWorker>* worker : {&fresh, &called}) {
            QThread* thread = (*worker)->thread();
            QMetaObject::invokeMethod(
                worker->get(), [worker] { worker->reset(); }, Qt::BlockingQueuedConnection);
            thread->quit();
            thread->wait();
        }
    }
    std::unique_ptr<ProtectedRecordingOutputMuteWorker> onItsThread(QThread& thread) {
        thread.start();
        auto worker = std::make_unique<ProtectedRecordingOutputMuteWorker>(
            ProtectedRecordingOutputMuteWorker::Dependencies{
                fixture().system, journal, RecordingOutputTiming{}, RecordingOutputClock::continuous(), {}});
        worker->moveToThread(&thread);
        return worker;
    }
};

EmptyJournal& emptyJournal() {
    static EmptyJournal instance;
    return instance;
}

double bareLoadSeconds = 0;

void BM_BareLoadOfAnEmptyJournal(benchmark::State& state) {
    auto& e = emptyJournal();
    QElapsedTimer timer;
    timer.start();
    for (auto _ : state)
        benchmark::DoNotOptimize(e.journal->load().entries.size());
    bareLoadSeconds = timer.nsecsElapsed() / 1e9 / double(state.iterations());
}
BENCHMARK(BM_BareLoadOfAnEmptyJournal)->Unit(benchmark::kMicrosecond)->UseRealTime();

void startUpRecovery(benchmark::State& state, ProtectedRecordingOutputMuteWorker& worker) {
    QElapsedTimer timer;
    timer.start();
    for (auto _ : state)
        benchmark::DoNotOptimize(TestSupport::await(worker.recoverForStartUp()));
    if (bareLoadSeconds > 0)
        state.counters["x_bare"] = timer.nsecsElapsed() / 1e9 / double(state.iterations()) / bareLoadSeconds;
}

void BM_StartUpRecoveryWithAnEmptyJournal(benchmark::State& state) {
    startUpRecovery(state, *emptyJournal().fresh);
}
BENCHMARK(BM_StartUpRecoveryWithAnEmptyJournal)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_StartUpRecoveryOnACalledWorker(benchmark::State& state) {
    startUpRecovery(state, *emptyJournal().called);
}
BENCHMARK(BM_StartUpRecoveryOnACalledWorker)->Unit(benchmark::kMicrosecond)->UseRealTime();

} // namespace

int main(int argc, char** argv) {
    runInsideTestServices(argc, argv);
    QCoreApplication application(argc, argv);
    CommonKit::LogKit::shared().setMinimumLevel(CommonKit::LogLevel::error);
    return runBenchmarks(argc, argv);
}
