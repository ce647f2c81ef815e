#include <Shared/Statistics/OrvoEchoUsageReceipt.h>
#include <TessimarCore/Models/KeyboardSession/RecordJsonReader.h>
#include <TessimarCore/Models/KeyboardSession/RecordJsonWriter.h>

namespace OrvoKeyboard {

void OrvoEchoUsageReceipt::write(TessimarCore::RecordJsonWriter& writer) const {
    writer.uuid("turnID", turnID).date("recordedAt", recordedAt);
}

OrvoEchoUsageReceipt OrvoEchoUsageReceipt::read(const TessimarCore::RecordJsonReader& reader) {
    return {reader.uuid("turnID"), reader.date("recordedAt")};
}

} // namespace OrvoKeyboard
