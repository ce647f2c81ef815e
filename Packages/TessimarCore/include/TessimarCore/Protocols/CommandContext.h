#pragma once

#include <TessimarCore/Protocols/EditTarget.h>
#include <TessimarCore/Protocols/ToneStyle.h>
#include <TessimarCore/Protocols/VoiceIntent.h>

#include <QString>

#include <optional>

namespace TessimarCore {

// An editing command with what it needs.
struct CommandContext {
    VoiceIntent intent = VoiceIntent::insert;
    std::optional<EditTarget> target;
    // Replacement or inserted text.
    std::optional<QString> newText;
    std::optional<ToneStyle> toneStyle;

    friend bool operator==(const CommandContext&, const CommandContext&) = default;
};

} // namespace TessimarCore
