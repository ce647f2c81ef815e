#include <TessimarCore/Services/KeyboardSession/CaptureControlOutcomeLifetimes.h>

#include <algorithm>
#include <set>
#include <vector>

namespace TessimarCore {
namespace {

using std::chrono::milliseconds;

bool hasLived(const QDateTime& since, const QDateTime& now, std::chrono::seconds lifetime) {
    return since.msecsTo(now) >= milliseconds(lifetime).count();
}

} // namespace

std::optional<milliseconds>
CaptureControlOutcomeLifetimes::rebaseClockRollback(CaptureControlOutcomeDocument& document,
                                                    const QDateTime& now) {
    std::vector<QDateTime*> instants;
    for (KeyboardLaunchCaptureSessionFenceRecord& record : document.fenceRecords) {
        instants.push_back(&record.createdAt);
        if (record.captureAcceptedAt)
            instants.push_back(&*record.captureAcceptedAt);
    }
    for (CaptureControlTerminalEntry& entry : document.terminalEntries)
        instants.push_back(&entry.committedAt);
    if (instants.empty())
        return std::nullopt;
    const QDateTime latest = **std::max_element(
        instants.begin(), instants.end(), [](const QDateTime* a, const QDateTime* b) { return *a < *b; });
    const qint64 shift = now.msecsTo(latest);
    if (shift <= milliseconds(clockRollbackThreshold).count())
        return std::nullopt;
    for (QDateTime* instant : instants)
        *instant = instant->addMSecs(-shift);
    return milliseconds(shift);
}

void CaptureControlOutcomeLifetimes::pruneExpiredRecords(CaptureControlOutcomeDocument& document,
                                                         const QDateTime& now) {
    std::erase_if(document.terminalEntries, [&](const CaptureControlTerminalEntry& entry) {
        return hasLived(entry.committedAt, now, captureTerminalMailboxTTL);
    });
    std::set<QUuid> sessionsWithEntries;
    for (const CaptureControlTerminalEntry& entry : document.terminalEntries)
        sessionsWithEntries.insert(entry.state.sessionId);
    std::erase_if(document.fenceRecords, [&](const KeyboardLaunchCaptureSessionFenceRecord& record) {
        if (sessionsWithEntries.contains(record.sessionId))
            return false;
        if (record.isArmed() && record.captureAcceptedAt)
            return hasLived(*record.captureAcceptedAt, now, captureTerminalMailboxTTL);
        return hasLived(record.createdAt, now, startupCancellationFenceTTL);
    });
}

} // namespace TessimarCore
