#pragma once

#include <TessimarCore/Services/Audio/RecordingOutputSystem.h>

#include <QList>
#include <QMap>

#include <functional>
#include <memory>
#include <optional>

namespace OrvoKeyboardHelper {

// An output system whose outputs the test sets up and changes. Listener callbacks run at once, on the
// thread that caused the change (the worker's, in these tests), as the server's events would.
class ScriptedRecordingOutputSystem final : public TessimarCore::RecordingOutputSystem {
public:
    using Device = TessimarCore::RecordingOutputDevice;
    using Capability = TessimarCore::RecordingOutputMuteCapability;

    struct Output {
        Device device;
        bool muted = false;
        bool muteReadable = true;
        Capability capability = Capability::supported;
    };

    struct Write {
        bool muted;
        std::uint32_t id;
    };

    // A standard output (a null sink) and a Bluetooth one.
    static Device standard(std::uint32_t id, const QString& uid);
    static Device bluetooth(std::uint32_t id, const QString& uid, double rate = 48000,
                            std::uint32_t channels = 2);

    void addOutput(Output output);
    void removeOutput(std::uint32_t id);
    // Makes `id` (or nothing) the default output and tells the default-output listeners.
    void setDefault(std::optional<std::uint32_t> id);
    // The user mutes or unmutes by hand.
    void setMutedByUser(std::uint32_t id, bool muted);
    // The output's rate changes (a headset switching profile), and its topology listeners hear of it.
    void changeRate(std::uint32_t id, double rate);
    Output& output(std::uint32_t id) { return m_outputs[id]; }
    bool isMuted(std::uint32_t id) const { return m_outputs.value(id).muted; }

    // What a mute write does: report success, take effect, and tell the mute listeners.
    bool writesReportSuccess = true;
    bool writesTakeEffect = true;
    bool writesNotify = true;
    // Called before a write takes effect.
    std::function<void(const Write&)> onWrite;
    QList<Write> writes;
    // A lookup that cannot be answered; listeners that cannot be installed.
    bool lookupsAnswer = true;
    bool muteListenersFail = false;
    bool topologyListenersFail = false;
    // Called before each lookup is answered; reads of the outputs, by kind.
    std::function<void(const QString& uid)> onLookup;
    int lookups = 0;
    int muteReads = 0;

    std::optional<Device> defaultOutput() override;
    TessimarCore::RecordingOutputLookupResult lookupOutput(const QString& uid) override;
    std::optional<bool> readMute(const Device& device) override;
    bool writeMute(bool muted, const Device& device) override;
    Capability muteCapability(const Device& device) override;
    TessimarCore::RecordingOutputListenerHandle
    listenForDefaultOutputChange(std::function<void()> callback) override;
    TessimarCore::RecordingOutputListenerHandle
    listenForDeviceListChange(std::function<void()> callback) override;
    TessimarCore::RecordingOutputListenerHandle
    listenForOutputTopologyChange(const Device& device, std::function<void()> callback) override;
    TessimarCore::RecordingOutputListenerHandle listenForMuteChange(const Device& device,
                                                                    std::function<void()> callback) override;
    // Listeners still registered, by kind.
    int listenerCount() const { return int(m_listeners->size()); }

private:
    enum class Topic { defaultOutput, deviceList, topology, mute };
    struct Registration {
        Topic topic;
        std::uint32_t id;
        std::function<void()> callback;
    };
    TessimarCore::RecordingOutputListenerHandle listen(Topic topic, std::uint32_t id,
                                                       std::function<void()> callback);
    void notify(Topic topic, std::optional<std::uint32_t> id);

    QMap<std::uint32_t, Output> m_outputs;
    std::optional<std::uint32_t> m_default;
    std::shared_ptr<QMap<int, Registration>> m_listeners = std::make_shared<QMap<int, Registration>>();
    int m_nextListener = 0;
};

} // namespace OrvoKeyboardHelper
