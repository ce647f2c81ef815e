#pragma once

#include <TessimarCore/Services/Audio/RecordingOutputDevice.h>

#include <optional>

namespace TessimarCore {

// Finding an output again by its UID.
struct RecordingOutputLookupResult {
    enum class Kind {
        present, // `device` holds it
        absent,  // no device has the UID now
        unknown, // the server could not answer
    };
    Kind kind = Kind::unknown;
    std::optional<RecordingOutputDevice> device;

    friend bool operator==(const RecordingOutputLookupResult&, const RecordingOutputLookupResult&) = default;
};

} // namespace TessimarCore
