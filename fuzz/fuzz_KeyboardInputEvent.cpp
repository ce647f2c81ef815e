// Key events and single shortcuts in their JSON form.
#include "FuzzInput.h"

#include <CommonKit/DecodingError.h>
#include <TessimarCore/InputAbstraction/KeyboardInputEvent.h>
#include <TessimarCore/InputAbstraction/KeyboardShortcut.h>

#include <QJsonDocument>

namespace {

template <typename T, typename Json>
void decodeAndRoundTrip(const Json& json) {
    T value;
    try {
        value = T::fromJson(json);
    } catch (const CommonKit::DecodingError&) {
        return;
    }
    value.description();
    const QByteArray text = QJsonDocument(value.toJson()).toJson(QJsonDocument::Compact);
    FuzzInput::check(T::fromJson(QJsonDocument::fromJson(text).object()) == value, "round trip");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QJsonDocument document = QJsonDocument::fromJson(FuzzInput::bytes(data, size));
    if (!document.isObject())
        return 0;
    decodeAndRoundTrip<TessimarCore::KeyboardInputEvent>(document.object());
    decodeAndRoundTrip<TessimarCore::KeyboardShortcut>(QJsonValue(document.object()));
    return 0;
}
