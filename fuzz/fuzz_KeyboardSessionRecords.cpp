// The keyboard session store's records as another process leaves them in the shared suite, the
// capture-control outcome file and the assistant telemetry queue: every record that reads is written back
// and reads the same.
#include "FuzzInput.h"

#include <TessimarCore/Models/KeyboardSession/BackgroundRecordingState.h>
#include <TessimarCore/Models/KeyboardSession/CaptureCancelSignal.h>
#include <TessimarCore/Models/KeyboardSession/CaptureControlOutcomeDocument.h>
#include <TessimarCore/Models/KeyboardSession/CaptureRequest.h>
#include <TessimarCore/Models/KeyboardSession/CaptureSessionState.h>
#include <TessimarCore/Models/KeyboardSession/CaptureStartSignal.h>
#include <TessimarCore/Models/KeyboardSession/CaptureStopSignal.h>
#include <TessimarCore/Models/KeyboardSession/RecordJsonReader.h>
#include <TessimarCore/Models/KeyboardSession/RecordJsonWriter.h>
#include <TessimarCore/Models/OrvoEcho/OrvoEchoControlSignal.h>
#include <TessimarCore/Models/OrvoEcho/OrvoEchoSessionState.h>
#include <TessimarCore/Services/KeyboardSession/OrvoEchoTelemetryEnvelope.h>

namespace {

template <typename Record>
void roundTrip(const QByteArray& bytes, const char* what) {
    const std::optional<Record> record = TessimarCore::decodeRecord<Record>(bytes);
    if (!record)
        return;
    const std::optional<QByteArray> written = TessimarCore::encodeRecord(*record);
    FuzzInput::check(written.has_value(), what);
    FuzzInput::check(TessimarCore::decodeRecord<Record>(*written) == record, what);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace TessimarCore;
    const QByteArray bytes = FuzzInput::bytes(data, size);
    roundTrip<CaptureControlOutcomeDocument>(bytes, "outcome document round trip");
    roundTrip<BackgroundRecordingState>(bytes, "recording state round trip");
    roundTrip<CaptureRequest>(bytes, "capture request round trip");
    roundTrip<CaptureStartSignal>(bytes, "start signal round trip");
    roundTrip<CaptureStopSignal>(bytes, "stop signal round trip");
    roundTrip<CaptureCancelSignal>(bytes, "cancel signal round trip");
    roundTrip<CaptureSessionState>(bytes, "session state round trip");
    roundTrip<OrvoEchoSessionState>(bytes, "assistant conversation round trip");
    roundTrip<OrvoEchoControlSignal>(bytes, "assistant command round trip");
    roundTrip<OrvoEchoTelemetryEnvelope>(bytes, "telemetry envelope round trip");
    if (std::optional<OrvoEchoTelemetryEnvelope> envelope = decodeRecord<OrvoEchoTelemetryEnvelope>(bytes)) {
        envelope->normalize(QDateTime::currentDateTimeUtc());
        FuzzInput::check(envelope->isValid(), "a normalised envelope is valid");
        envelope->shrinkToEncodedLimit();
    }
    if (const std::optional<CaptureControlOutcomeDocument> document =
            decodeRecord<CaptureControlOutcomeDocument>(bytes))
        document->isValid();
    return 0;
}
