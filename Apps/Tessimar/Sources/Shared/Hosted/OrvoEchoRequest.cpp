#include <Shared/Hosted/OrvoEchoRequest.h>
#include <TessimarCore/Models/KeyboardSession/RecordJsonWriter.h>

namespace OrvoKeyboard {

QByteArray OrvoEchoRequest::encoded() const {
    TessimarCore::RecordJsonWriter writer;
    writer.string("session_id", sessionId)
        .string("turn_id", turnId)
        .string("prompt", prompt)
        .optionalString("locale", locale)
        .optionalString("client_version", clientVersion)
        .optionalEnumeration("web_search", webSearch, &TessimarCore::OrvoEchoWebSearchModes::rawValue);
    // Texts and strings only: nothing here can fail to encode.
    return *writer.bytes();
}

} // namespace OrvoKeyboard
