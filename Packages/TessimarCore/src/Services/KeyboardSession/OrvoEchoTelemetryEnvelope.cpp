#include "../../Models/KeyboardSession/TextTable.h"

#include <TessimarCore/Models/KeyboardSession/RecordJsonReader.h>
#include <TessimarCore/Models/KeyboardSession/RecordJsonWriter.h>
#include <TessimarCore/Services/KeyboardSession/OrvoEchoTelemetryEnvelope.h>

#include <algorithm>

namespace TessimarCore {
namespace {

using Envelope = OrvoEchoTelemetryEnvelope;
using Summary = OrvoEchoTelemetryDropSummary;
using Drop = OrvoEchoTelemetryDropReason;

constexpr detail::TextTable<Envelope::IdentityState, 2> identityStates{{
    {Envelope::IdentityState::ready, "ready"},
    {Envelope::IdentityState::quarantined, "quarantined"},
}};

bool inCountRange(qint64 count) {
    return count >= Summary::minimumCount && count <= Summary::maximumCount;
}

bool isValidSummary(const Summary& summary) {
    if (!inCountRange(summary.incidentCount))
        return false;
    if (summary.reason == Drop::corruptFile)
        return !summary.knownDroppedRecordCount;
    return summary.knownDroppedRecordCount && inCountRange(*summary.knownDroppedRecordCount);
}

qint64 atMostMaximum(std::size_t count) {
    return qint64(std::min<std::size_t>(count, std::size_t(Summary::maximumCount)));
}

} // namespace

Envelope Envelope::fresh(IdentityState state) {
    Envelope envelope;
    envelope.identityState = state;
    return envelope;
}

Envelope Envelope::reset() {
    Envelope envelope = fresh(IdentityState::quarantined);
    envelope.dropSummaries.emplace_back(Drop::corruptFile, 1, std::nullopt);
    return envelope;
}

bool Envelope::isValid() const {
    return version == currentVersion &&
           std::all_of(dropSummaries.begin(), dropSummaries.end(), &isValidSummary) &&
           std::all_of(records.begin(), records.end(), [&](const StoredRecord& stored) {
               return stored.identityEpoch == identityEpoch && stored.record.isValid();
           });
}

void Envelope::normalize(const QDateTime& now) {
    if (!isValid())
        *this = reset(); // a damaged queue is fenced until a fence rewrite
    version = currentVersion;
    const QDateTime oldestKept = now.addSecs(-maximumRecordAgeSeconds);
    const std::size_t removed = std::erase_if(
        records, [&](const StoredRecord& stored) { return stored.record.createdAt() < oldestKept; });
    if (removed > 0)
        mergeDrop(Summary(Drop::expired, 1, atMostMaximum(removed)));
    enforceRecordCap();
}

void Envelope::enforceRecordCap() {
    if (records.size() <= maximumRecordCount)
        return;
    const std::size_t removed = records.size() - maximumRecordCount;
    records.erase(records.begin(), records.begin() + std::ptrdiff_t(removed));
    mergeDrop(Summary(Drop::queueFull, 1, atMostMaximum(removed)));
}

bool Envelope::shrinkToEncodedLimit() {
    for (;;) {
        const std::optional<QByteArray> encoded = encodeRecord(*this);
        if (!encoded)
            return false;
        if (encoded->size() <= maximumEncodedSize)
            return true;
        if (records.empty())
            return false;
        records.erase(records.begin());
        mergeDrop(Summary(Drop::queueFull, 1, 1));
    }
}

void Envelope::mergeDrop(const Summary& drop) {
    const auto found = std::find_if(dropSummaries.begin(), dropSummaries.end(),
                                    [&](const Summary& summary) { return summary.reason == drop.reason; });
    if (found == dropSummaries.end())
        dropSummaries.push_back(drop);
    else
        found->merge(drop.incidentCount, drop.knownDroppedRecordCount);
}

QString Envelope::rawValue(IdentityState state) {
    return detail::textOf(identityStates, state);
}

std::optional<Envelope::IdentityState> Envelope::identityStateFromRawValue(const QString& text) {
    return detail::valueOf(identityStates, text);
}

void Envelope::write(RecordJsonWriter& writer) const {
    std::vector<RecordJsonWriter> storedRecords(records.size());
    for (std::size_t index = 0; index < records.size(); ++index) {
        RecordJsonWriter record;
        records[index].record.write(record);
        storedRecords[index]
            .uuid("identityEpoch", records[index].identityEpoch)
            .object("record", std::move(record));
    }
    std::vector<RecordJsonWriter> summaries(dropSummaries.size());
    for (std::size_t index = 0; index < dropSummaries.size(); ++index)
        dropSummaries[index].write(summaries[index]);
    writer.integer("version", version)
        .uuid("identityEpoch", identityEpoch)
        .string("identityState", rawValue(identityState))
        .objects("records", std::move(storedRecords))
        .objects("dropSummaries", std::move(summaries));
}

Envelope Envelope::read(const RecordJsonReader& reader) {
    Envelope envelope;
    envelope.version = reader.integer("version");
    envelope.identityEpoch = reader.uuid("identityEpoch");
    envelope.identityState = reader.enumeration("identityState", &identityStateFromRawValue);
    for (const RecordJsonReader& stored : reader.objects("records"))
        envelope.records.push_back(
            {stored.uuid("identityEpoch"), OrvoEchoTelemetryRecord::read(stored.object("record"))});
    for (const RecordJsonReader& summary : reader.objects("dropSummaries"))
        envelope.dropSummaries.push_back(Summary::read(summary));
    return envelope;
}

} // namespace TessimarCore
