#pragma once

#include <TessimarCore/Services/Audio/PulseAudioConnection.h>
#include <TessimarCore/Services/Audio/RecordingOutputSystem.h>

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>

namespace TessimarCore {

// The output system over PulseAudio's sinks, on one connection. A device's id is its sink index; its UID
// is "bluez:" plus the address for a Bluetooth sink (kept across a profile switch, which replaces the
// sink) and the sink name otherwise. Listeners hear the connection's sink and server events: each event
// is compared with the last snapshot of that sink or of the default sink's name, so a callback fires once
// per real change.
class PulseRecordingOutputSystem final : public RecordingOutputSystem {
public:
    explicit PulseRecordingOutputSystem(std::shared_ptr<PulseAudioConnection> connection,
                                        std::chrono::milliseconds queryTimeout = std::chrono::seconds(1));
    ~PulseRecordingOutputSystem() override;

    static QString uid(const PulseSinkInfo& sink);
    static RecordingOutputDevice device(const PulseSinkInfo& sink);
    static RecordingOutputTransport transport(const PulseSinkInfo& sink);

    std::optional<RecordingOutputDevice> defaultOutput() override;
    RecordingOutputLookupResult lookupOutput(const QString& uid) override;
    std::optional<bool> readMute(const RecordingOutputDevice& device) override;
    bool writeMute(bool muted, const RecordingOutputDevice& device) override;
    RecordingOutputMuteCapability muteCapability(const RecordingOutputDevice& device) override;

    RecordingOutputListenerHandle listenForDefaultOutputChange(std::function<void()> callback) override;
    RecordingOutputListenerHandle listenForDeviceListChange(std::function<void()> callback) override;
    RecordingOutputListenerHandle listenForOutputTopologyChange(const RecordingOutputDevice& device,
                                                                std::function<void()> callback) override;
    RecordingOutputListenerHandle listenForMuteChange(const RecordingOutputDevice& device,
                                                      std::function<void()> callback) override;

private:
    struct Events;
    enum class Topic { defaultOutput, deviceList, topology, mute };
    RecordingOutputListenerHandle listen(Topic topic, std::uint32_t sink, std::function<void()> callback);

    std::shared_ptr<PulseAudioConnection> m_connection;
    std::chrono::milliseconds m_timeout;
    // Shared with the connection's callbacks, which may outlive this object by one event.
    std::shared_ptr<Events> m_events;
};

} // namespace TessimarCore
