// The stored shortcut configuration, with every shortcut in it.
#include "FuzzInput.h"

#include <CommonKit/DecodingError.h>
#include <TessimarCore/InputAbstraction/ShortcutConfiguration.h>

#include <QJsonDocument>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using TessimarCore::ShortcutConfiguration;
    const QJsonDocument document = QJsonDocument::fromJson(FuzzInput::bytes(data, size));
    if (!document.isObject())
        return 0;
    std::optional<ShortcutConfiguration> decoded;
    try {
        decoded = ShortcutConfiguration::fromJson(document.object());
    } catch (const CommonKit::DecodingError&) {
        return 0;
    }
    const ShortcutConfiguration& configuration = *decoded;
    // The configuration written back reads the same, through the text form it is stored in.
    const QByteArray stored = QJsonDocument(configuration.toJson()).toJson(QJsonDocument::Compact);
    FuzzInput::check(ShortcutConfiguration::fromJson(QJsonDocument::fromJson(stored).object()) ==
                         configuration,
                     "configuration round trip");
    configuration.shortcutsUsingFn();
    configuration.isDefault();
    return 0;
}
