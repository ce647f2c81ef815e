#pragma once

#include <TessimarCore/Services/Audio/RecordingOutputSystem.h>

#include <memory>
#include <utility>

namespace TestSupport {

// An output system that hands every call to another one: a test or benchmark overrides only the calls it
// watches or stops at.
class ForwardingOutputSystem : public TessimarCore::RecordingOutputSystem {
public:
    explicit ForwardingOutputSystem(std::shared_ptr<RecordingOutputSystem> system)
        : m_system(std::move(system)) {}

    std::optional<TessimarCore::RecordingOutputDevice> defaultOutput() override {
        return m_system->defaultOutput();
    }
    TessimarCore::RecordingOutputLookupResult lookupOutput(const QString& uid) override {
        return m_system->lookupOutput(uid);
    }
    std::optional<bool> readMute(const TessimarCore::RecordingOutputDevice& device) override {
        return m_system->readMute(device);
    }
    bool writeMute(bool muted, const TessimarCore::RecordingOutputDevice& device) override {
        return m_system->writeMute(muted, device);
    }
    TessimarCore::RecordingOutputMuteCapability
    muteCapability(const TessimarCore::RecordingOutputDevice& device) override {
        return m_system->muteCapability(device);
    }
    TessimarCore::RecordingOutputListenerHandle
    listenForDefaultOutputChange(std::function<void()> c) override {
        return m_system->listenForDefaultOutputChange(std::move(c));
    }
    TessimarCore::RecordingOutputListenerHandle listenForDeviceListChange(std::function<void()> c) override {
        return m_system->listenForDeviceListChange(std::move(c));
    }
    TessimarCore::RecordingOutputListenerHandle
    listenForOutputTopologyChange(const TessimarCore::RecordingOutputDevice& d,
                                  std::function<void()> c) override {
        return m_system->listenForOutputTopologyChange(d, std::move(c));
    }
    TessimarCore::RecordingOutputListenerHandle
    listenForMuteChange(const TessimarCore::RecordingOutputDevice& d, std::function<void()> c) override {
        return m_system->listenForMuteChange(d, std::move(c));
    }

private:
    std::shared_ptr<RecordingOutputSystem> m_system;
};

} // namespace TestSupport
