#include <TessimarCore/Models/KeyboardSession/CaptureControlOutcomeDocument.h>
#include <TessimarCore/Models/KeyboardSession/RecordJsonReader.h>
#include <TessimarCore/Models/KeyboardSession/RecordJsonWriter.h>

#include <algorithm>
#include <set>

namespace TessimarCore {
namespace {

// How much earlier than its createdAt an acceptance may lie (createdAt may be rebased separately).
constexpr qint64 acceptanceSlackMs = 5'000;

template <typename Item, typename SessionOf>
bool sessionsAreUnique(const std::vector<Item>& items, SessionOf sessionOf) {
    std::set<QUuid> seen;
    return std::all_of(items.begin(), items.end(),
                       [&](const Item& item) { return seen.insert(sessionOf(item)).second; });
}

} // namespace

bool CaptureControlOutcomeDocument::isValid() const {
    if (schemaVersion != currentSchemaVersion || fenceRecords.size() > maximumRecordCount ||
        terminalEntries.size() > maximumRecordCount)
        return false;
    if (!sessionsAreUnique(fenceRecords, [](const auto& record) { return record.sessionId; }) ||
        !sessionsAreUnique(terminalEntries, [](const auto& entry) { return entry.state.sessionId; }))
        return false;
    for (const KeyboardLaunchCaptureSessionFenceRecord& record : fenceRecords) {
        if (record.captureAcceptedAt &&
            (!record.isArmed() || record.captureAcceptedAt->msecsTo(record.createdAt) > acceptanceSlackMs))
            return false;
    }
    return std::all_of(
        terminalEntries.begin(), terminalEntries.end(), [&](const CaptureControlTerminalEntry& entry) {
            const KeyboardLaunchCaptureSessionFenceRecord* fence = fenceRecord(entry.state.sessionId);
            return entry.state.isTerminal() && !(entry.producerAcknowledged && entry.consumerHandled) &&
                   fence && fence->isTerminalCommitted();
        });
}

KeyboardLaunchCaptureSessionFenceRecord* CaptureControlOutcomeDocument::fenceRecord(const QUuid& sessionId) {
    const auto found = std::find_if(fenceRecords.begin(), fenceRecords.end(),
                                    [&](const auto& record) { return record.sessionId == sessionId; });
    return found == fenceRecords.end() ? nullptr : &*found;
}

const KeyboardLaunchCaptureSessionFenceRecord*
CaptureControlOutcomeDocument::fenceRecord(const QUuid& sessionId) const {
    return const_cast<CaptureControlOutcomeDocument*>(this)->fenceRecord(sessionId);
}

CaptureControlTerminalEntry* CaptureControlOutcomeDocument::terminalEntry(const QUuid& sessionId) {
    const auto found = std::find_if(terminalEntries.begin(), terminalEntries.end(),
                                    [&](const auto& entry) { return entry.state.sessionId == sessionId; });
    return found == terminalEntries.end() ? nullptr : &*found;
}

const CaptureControlTerminalEntry*
CaptureControlOutcomeDocument::terminalEntry(const QUuid& sessionId) const {
    return const_cast<CaptureControlOutcomeDocument*>(this)->terminalEntry(sessionId);
}

void CaptureControlOutcomeDocument::write(RecordJsonWriter& writer) const {
    std::vector<RecordJsonWriter> fences(fenceRecords.size());
    for (std::size_t index = 0; index < fenceRecords.size(); ++index)
        fenceRecords[index].write(fences[index]);
    std::vector<RecordJsonWriter> entries(terminalEntries.size());
    for (std::size_t index = 0; index < terminalEntries.size(); ++index)
        terminalEntries[index].write(entries[index]);
    writer.integer("schemaVersion", schemaVersion)
        .objects("fenceRecords", std::move(fences))
        .objects("terminalEntries", std::move(entries));
}

CaptureControlOutcomeDocument CaptureControlOutcomeDocument::read(const RecordJsonReader& reader) {
    CaptureControlOutcomeDocument document;
    document.schemaVersion = reader.integer("schemaVersion");
    document.fenceRecords.clear();
    for (const RecordJsonReader& record : reader.objects("fenceRecords"))
        document.fenceRecords.push_back(KeyboardLaunchCaptureSessionFenceRecord::read(record));
    for (const RecordJsonReader& entry : reader.objects("terminalEntries"))
        document.terminalEntries.push_back(CaptureControlTerminalEntry::read(entry));
    return document;
}

} // namespace TessimarCore
