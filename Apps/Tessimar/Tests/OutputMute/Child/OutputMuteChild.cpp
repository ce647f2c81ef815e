// Runs one protected recording cycle through the output-mute worker, on a PulseAudio server and a journal
// folder of the test's choosing, and stops dead at a named point so that the test can kill it there:
//
//   OrvoKeyboardOutputMuteChild <server> <journal folder> <point>
//
// The cycle: a protected start on the default sink "privateoutput", capture, the default moved to
// "privatesink" (muted in turn) and back, the capture's stop, its settlement and the restoration. Points:
//   muteConfirmed           the start returned with the sink muted
//   beforeMuteWrite         the journal holds the mute intent; the mute write is next
//   afterRestorationUnmute  the restoration's unmute went out; its journal update is next
//   step:<n>                the n-th of the cycle's journal writes and mute writes, counted before and
//                           after each
//   count                   no point: the whole cycle, then "steps <n>"
// At its point the child prints "point <name>" and stops (SIGSTOP) until it is killed.

#include <CommonKit/BundleInfo.h>
#include <CommonKit/LogKit.h>
#include <Shared/OutputMute/ProtectedRecordingOutputMuteWorker.h>
#include <TessimarCore/Services/Audio/PulseAudioConnection.h>
#include <TessimarCore/Services/Audio/PulseRecordingOutputSystem.h>
#include <TestSupport/ForwardingOutputSystem.h>

#include <QCoreApplication>
#include <QCoroTask>
#include <QDeadlineTimer>
#include <QProcess>
#include <QThread>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

using namespace OrvoKeyboardHelper;
using namespace std::chrono_literals;
using TessimarCore::RecordingOutputDevice;

namespace {

QString point;
std::atomic<int> steps{0};
std::atomic<bool> stopped{false};

// Freezes the whole process, not only the calling thread: the other threads must not go on past the
// point (the cycle's own thread would end the cycle once the worker's last write is done).
[[noreturn]] void stopHere(const QString& name) {
    stopped = true;
    std::printf("point %s\n", qPrintable(name));
    std::fflush(stdout);
    ::kill(::getpid(), SIGSTOP);
    for (;;)
        ::pause();
}

// One journal write or mute write begins or has ended.
void step() {
    const int reached = ++steps;
    if (point == QStringLiteral("step:%1").arg(reached))
        stopHere(point);
}

// The live output system, with the cycle's mute writes counted and the named points of the writes.
class KillPointSystem final : public TestSupport::ForwardingOutputSystem {
public:
    using ForwardingOutputSystem::ForwardingOutputSystem;

    bool writeMute(bool muted, const RecordingOutputDevice& device) override {
        if (muted && point == QLatin1String("beforeMuteWrite"))
            stopHere(point);
        step();
        const bool accepted = ForwardingOutputSystem::writeMute(muted, device);
        step();
        if (!muted && point == QLatin1String("afterRestorationUnmute"))
            stopHere(point);
        return accepted;
    }
};

// The journal's file calls, with its writes counted: one begins at its temporary file, and has ended once
// the file is renamed into place.
OutputMuteRecoveryJournal::SystemCalls countedCalls() {
    OutputMuteRecoveryJournal::SystemCalls calls = OutputMuteRecoveryJournal::SystemCalls::live();
    calls.open = [open = calls.open](const char* path, int flags, mode_t mode) {
        if (flags & O_EXCL)
            step();
        return open(path, flags, mode);
    };
    calls.rename = [rename = calls.rename](const char* from, const char* to) {
        const int result = rename(from, to);
        step();
        return result;
    };
    return calls;
}

bool sinkMuted(const QString& server, const QString& sink) {
    QProcess pactl;
    pactl.start(QStringLiteral("pactl"),
                {QStringLiteral("--server=") + server, QStringLiteral("get-sink-mute"), sink});
    pactl.waitForFinished(30000);
    return pactl.readAllStandardOutput().trimmed().endsWith("yes");
}

void setDefaultSink(const QString& server, const QString& sink) {
    QProcess::execute(QStringLiteral("pactl"),
                      {QStringLiteral("--server=") + server, QStringLiteral("set-default-sink"), sink});
}

template <typename T>
T await(QCoro::Task<T> task) {
    return QCoro::waitFor(std::move(task));
}
void await(QCoro::Task<> task) {
    QCoro::waitFor(std::move(task));
}

bool within(std::chrono::milliseconds limit, const std::function<bool()>& done) {
    QDeadlineTimer deadline(limit);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QThread::msleep(20);
        QCoreApplication::processEvents();
    }
    return true;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s <server> <journal folder> <point>\n", argv[0]);
        return 2;
    }
    CommonKit::LogKit::shared().setMinimumLevel(CommonKit::LogLevel::error);
    const QString server = QString::fromLocal8Bit(argv[1]);
    const QString folder = QString::fromLocal8Bit(argv[2]);
    point = QString::fromLocal8Bit(argv[3]);

    // A loaded server confirms late, and a loaded disk syncs the journal late: the starts' deadlines
    // would fail the cycle before its points. The restoration's hold and stable window only delay the
    // writes after the stop, in the same order, so they are short: each point past the stop would wait
    // them out (2.5 s) before it is reached.
    RecordingOutputTiming timing;
    timing.muteCallbackDeadline = 5s;
    timing.initialProtectionDeadline = 30s;
    timing.postStartProtectionDeadline = 30s;
    timing.conservativeRestoreHold = 200ms;
    timing.settlementStableWindow = 100ms;
    auto journal = std::make_shared<OutputMuteRecoveryJournal>(folder, countedCalls());
    QThread thread;
    thread.start();
    auto* worker = new ProtectedRecordingOutputMuteWorker(
        {std::make_shared<KillPointSystem>(std::make_shared<TessimarCore::PulseRecordingOutputSystem>(
             std::make_shared<TessimarCore::PulseAudioConnection>(server))),
         journal,
         timing,
         RecordingOutputClock::continuous(),
         {}});
    worker->moveToThread(&thread);

    const QUuid id = QUuid::createUuid();
    await(worker->prepare({id, true, TessimarCore::AudioInputTransportClass::builtIn}));
    if (point == QLatin1String("muteConfirmed"))
        stopHere(point);
    await(worker->completePostStartBarrier(id));
    worker->captureDidStart(id);
    setDefaultSink(server, QStringLiteral("privatesink"));
    if (!within(30s, [&] { return sinkMuted(server, QStringLiteral("privatesink")); }))
        return 3;
    setDefaultSink(server, QStringLiteral("privateoutput"));
    await(worker->captureDidStop(id));
    if (!within(60s, [&] { return journal->load().entries.isEmpty(); }))
        return 4;
    // The journal reads empty once its last file is renamed into place, a moment before the worker's
    // thread counts that write as ended: let the thread finish what it is doing before the count is read.
    QMetaObject::invokeMethod(
        worker, [] {}, Qt::BlockingQueuedConnection);
    if (stopped)
        for (;;)
            ::pause();
    std::printf("steps %d\n", steps.load());
    std::fflush(stdout);
    QMetaObject::invokeMethod(
        worker, [worker] { delete worker; }, Qt::BlockingQueuedConnection);
    thread.quit();
    thread.wait();
    return 0;
}
