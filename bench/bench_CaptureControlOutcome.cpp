// The capture-control outcome file's store of a full document (64 fence records and 64 terminal entries):
// validation, encoding, the fsynced atomic write with its folder fsync, the optional metadata and the whole
// verification read and decode, beside the bare write, fsync, rename and folder fsync of the same bytes.
// Both run in turn in one loop on the same disk; the ratio counter is the goal's measure (at most 1.5).
#include "PairedTimes.h"

#include <TessimarCore/Models/KeyboardSession/RecordJsonWriter.h>
#include <TessimarCore/Services/KeyboardSession/CaptureControlOutcomeFile.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <chrono>
#include <fcntl.h>
#include <unistd.h>

using namespace TessimarCore;
using Clock = PairedTimes::Clock;

namespace {

// Every session committed: a tombstone and its mailbox entry, as a busy mailbox holds them.
CaptureControlOutcomeDocument fullDocument(const QString& result) {
    CaptureControlOutcomeDocument document;
    const QDateTime now = QDateTime::currentDateTimeUtc();
    for (int index = 0; index < 64; ++index) {
        const QUuid session = QUuid::createUuid();
        document.fenceRecords.push_back({QStringLiteral("launch-%1").arg(index), session, now, std::nullopt,
                                         KeyboardLaunchCaptureSessionFenceRecord::TerminalCommitted{}});
        CaptureControlTerminalEntry entry;
        entry.state.sessionId = session;
        entry.state.status = CaptureSessionState::Status::completed;
        entry.state.result = result;
        entry.state.startedAt = now.addSecs(-20);
        entry.state.completedAt = now;
        entry.state.streamingSessionId = QStringLiteral("stream-%1").arg(index);
        entry.committedAt = now;
        document.terminalEntries.push_back(entry);
    }
    return document;
}

// The reference: the same bytes to a temporary file beside the target, fsync, rename, folder fsync.
void bareDurableWrite(const QByteArray& bytes, const QByteArray& folder, const QByteArray& target) {
    const QByteArray temporary = folder + "/.bare.tmp";
    const int fd = ::open(temporary.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0 || ::write(fd, bytes.constData(), std::size_t(bytes.size())) != bytes.size() ||
        ::fsync(fd) != 0)
        std::abort();
    ::close(fd);
    if (::rename(temporary.constData(), target.constData()) != 0)
        std::abort();
    const int directory = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ::fsync(directory);
    ::close(directory);
}

void BM_OutcomePersistBesideBareWrite(benchmark::State& state) {
    // On the disk the programs keep their files on, not a memory file system.
    QTemporaryDir folder(QDir::currentPath() + QStringLiteral("/outcome-bench-XXXXXX"));
    CaptureControlOutcomeFile file(folder.filePath(QStringLiteral("capture_control_outcome_v1.json")));
    file.loadOrInitialize();
    // Two documents of the same size in turn, so every store really replaces the file.
    const CaptureControlOutcomeDocument documents[] = {fullDocument(QStringLiteral("first text")),
                                                       fullDocument(QStringLiteral("other text"))};
    const QByteArray bytes[] = {*encodeRecord(documents[0]), *encodeRecord(documents[1])};
    const QByteArray nativeFolder = QFile::encodeName(folder.path());
    const QByteArray bareTarget = nativeFolder + "/bare.json";
    PairedTimes times;
    int turn = 0;
    for (auto _ : state) {
        const Clock::time_point start = Clock::now();
        file.persist(documents[turn]);
        const Clock::time_point persisted = Clock::now();
        bareDurableWrite(bytes[turn], nativeFolder, bareTarget);
        const Clock::time_point bare = Clock::now();
        times.measured += persisted - start;
        times.reference += bare - persisted;
        turn = 1 - turn;
        state.SetIterationTime(std::chrono::duration<double>(bare - start).count());
    }
    times.report(state, "persist_us", "bare_us");
    state.counters["bytes"] = double(bytes[0].size());
}
BENCHMARK(BM_OutcomePersistBesideBareWrite)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(3.0);

} // namespace
