#pragma once

#include <Shared/OutputMute/Models/RecordingOutputRouteProfile.h>
#include <TessimarCore/Services/Audio/RecordingOutputDevice.h>

#include <QHashFunctions>
#include <QString>

#include <optional>

namespace OrvoKeyboardHelper {

// One route of one output: a Bluetooth headset in its hands-free and in its high-quality mode is two
// routes of the same UID.
struct RecordingOutputRouteKey {
    QString outputUID;
    RecordingOutputRouteProfile profile = RecordingOutputRouteProfile::standard;

    friend bool operator==(const RecordingOutputRouteKey&, const RecordingOutputRouteKey&) = default;

    // Nothing when the route cannot be identified safely: a dead device, an unknown transport, or a
    // Bluetooth device whose rate or channel count is unreadable.
    static std::optional<RecordingOutputRouteKey> classify(const TessimarCore::RecordingOutputDevice& device);
};

inline size_t qHash(const RecordingOutputRouteKey& key, size_t seed = 0) {
    return qHashMulti(seed, key.outputUID, int(key.profile));
}

} // namespace OrvoKeyboardHelper
