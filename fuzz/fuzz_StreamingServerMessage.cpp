// The streaming speech service's messages, read field by field as the client reads each type.
#include "FuzzInput.h"

#include <CommonKit/Error.h>
#include <TessimarCore/Services/Streaming/StreamingServerMessage.h>
#include <TessimarCore/Services/Streaming/StreamingTranscriptionResult.h>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace TessimarCore;
    const std::optional<StreamingServerMessage> message =
        StreamingServerMessage::parse(FuzzInput::bytes(data, size));
    if (!message)
        return 0;
    // Every reader runs whatever the type, so each sees every shape of message.
    message->string(QStringLiteral("text"));
    message->string(QStringLiteral("session_id"));
    message->optionalString(QStringLiteral("model"));
    message->flag(QStringLiteral("binary_audio"));
    StreamingServerMessage::listContains(message->json().value(QStringLiteral("capabilities")),
                                         QStringLiteral("early_raw_v1"));
    message->string(QStringLiteral("code"), QStringLiteral("unknown"));
    const StreamingRefineResult refined = message->refineResult();
    FuzzInput::check(message->json().contains(QStringLiteral("refined_text")) ||
                         refined.refinedText.isEmpty(),
                     "refined text from the message");
    try {
        StreamingTranscriptionResult::fromJson(message->json());
    } catch (const CommonKit::Error&) {
    }
    return 0;
}
