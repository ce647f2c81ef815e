#include <Shared/Statistics/OrvoEchoUsageSnapshot.h>
#include <TessimarCore/Models/KeyboardSession/RecordJsonReader.h>
#include <TessimarCore/Models/KeyboardSession/RecordJsonWriter.h>

#include <vector>

namespace OrvoKeyboard {

OrvoEchoUsageSnapshot OrvoEchoUsageSnapshot::unavailable() {
    return {};
}

OrvoEchoUsageSnapshot OrvoEchoUsageSnapshot::fresh() {
    OrvoEchoUsageSnapshot snapshot;
    snapshot.generation = QUuid::createUuid();
    return snapshot;
}

void OrvoEchoUsageSnapshot::write(TessimarCore::RecordJsonWriter& writer) const {
    std::vector<TessimarCore::RecordJsonWriter> receipts;
    for (const OrvoEchoUsageReceipt& receipt : recentTurnReceipts) {
        receipts.emplace_back();
        receipt.write(receipts.back());
    }
    writer.integer("version", version)
        .uuid("generation", generation)
        .unsignedInteger("revision", revision)
        .integer("replyCount", replyCount)
        .integer("replyWordCount", replyWordCount)
        .objects("recentTurnReceipts", std::move(receipts));
}

OrvoEchoUsageSnapshot OrvoEchoUsageSnapshot::read(const TessimarCore::RecordJsonReader& reader) {
    OrvoEchoUsageSnapshot snapshot;
    snapshot.version = reader.integer("version");
    snapshot.generation = reader.uuid("generation");
    snapshot.revision = reader.unsignedInteger("revision");
    snapshot.replyCount = reader.integer("replyCount");
    snapshot.replyWordCount = reader.integer("replyWordCount");
    for (const TessimarCore::RecordJsonReader& receipt : reader.objects("recentTurnReceipts"))
        snapshot.recentTurnReceipts.append(OrvoEchoUsageReceipt::read(receipt));
    return snapshot;
}

} // namespace OrvoKeyboard
