#pragma once

#include <QString>

#include <functional>
#include <optional>

namespace TessimarCore::detail {

// The text stored under `key` in the transcription options' store when it names a catalogue model
// directly: present, not empty and no raw value of the option.
std::optional<QString> catalogModelOverride(const QString& key,
                                            const std::function<bool(const QString&)>& isRawValue);

} // namespace TessimarCore::detail
