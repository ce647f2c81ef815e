#pragma once

#include <TessimarCore/Services/Audio/RecordingOutputDevice.h>
#include <TessimarCore/Services/Audio/RecordingOutputListener.h>
#include <TessimarCore/Services/Audio/RecordingOutputLookupResult.h>
#include <TessimarCore/Services/Audio/RecordingOutputMuteCapability.h>

#include <QString>

#include <functional>
#include <optional>

namespace TessimarCore {

// Everything the output-mute worker may do with the audio server: read the default output, find an
// output again, read, write and test its mute, and listen for changes. Calls block briefly and are
// made from the worker's thread; listener callbacks run on the system's own serial thread, must return
// at once and only touch lock-guarded state. A failed call is never retried here. The volume is never
// touched.
class RecordingOutputSystem {
public:
    virtual ~RecordingOutputSystem() = default;

    virtual std::optional<RecordingOutputDevice> defaultOutput() = 0;
    virtual RecordingOutputLookupResult lookupOutput(const QString& uid) = 0;
    virtual std::optional<bool> readMute(const RecordingOutputDevice& device) = 0;
    // Whether the server reported success; the effect is confirmed separately (callback, then a read).
    virtual bool writeMute(bool muted, const RecordingOutputDevice& device) = 0;
    virtual RecordingOutputMuteCapability muteCapability(const RecordingOutputDevice& device) = 0;

    // Each answers null when the listener could not be installed.
    virtual RecordingOutputListenerHandle listenForDefaultOutputChange(std::function<void()> callback) = 0;
    virtual RecordingOutputListenerHandle listenForDeviceListChange(std::function<void()> callback) = 0;
    // The device's rate or channel count changed, or it went away.
    virtual RecordingOutputListenerHandle listenForOutputTopologyChange(const RecordingOutputDevice& device,
                                                                        std::function<void()> callback) = 0;
    virtual RecordingOutputListenerHandle listenForMuteChange(const RecordingOutputDevice& device,
                                                              std::function<void()> callback) = 0;
};

} // namespace TessimarCore
