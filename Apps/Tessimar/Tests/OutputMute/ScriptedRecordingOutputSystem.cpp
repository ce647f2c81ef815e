#include "ScriptedRecordingOutputSystem.h"

namespace OrvoKeyboardHelper {

using TessimarCore::RecordingOutputLookupResult;
using TessimarCore::RecordingOutputTransport;

ScriptedRecordingOutputSystem::Device ScriptedRecordingOutputSystem::standard(std::uint32_t id,
                                                                              const QString& uid) {
    return Device{id, uid, {RecordingOutputTransport::virtualDevice, 48000.0, 2u, true}};
}

ScriptedRecordingOutputSystem::Device ScriptedRecordingOutputSystem::bluetooth(std::uint32_t id,
                                                                               const QString& uid,
                                                                               double rate,
                                                                               std::uint32_t channels) {
    return Device{id, uid, {RecordingOutputTransport::bluetooth, rate, channels, true}};
}

void ScriptedRecordingOutputSystem::addOutput(Output output) {
    m_outputs.insert(output.device.id, output);
    notify(Topic::deviceList, std::nullopt);
}

void ScriptedRecordingOutputSystem::removeOutput(std::uint32_t id) {
    m_outputs.remove(id);
    notify(Topic::topology, id);
    notify(Topic::deviceList, std::nullopt);
}

void ScriptedRecordingOutputSystem::setDefault(std::optional<std::uint32_t> id) {
    m_default = id;
    notify(Topic::defaultOutput, std::nullopt);
}

void ScriptedRecordingOutputSystem::setMutedByUser(std::uint32_t id, bool muted) {
    if (!m_outputs.contains(id) || m_outputs[id].muted == muted)
        return;
    m_outputs[id].muted = muted;
    notify(Topic::mute, id);
}

void ScriptedRecordingOutputSystem::changeRate(std::uint32_t id, double rate) {
    if (!m_outputs.contains(id))
        return;
    m_outputs[id].device.signature.sampleRate = rate;
    notify(Topic::topology, id);
}

std::optional<ScriptedRecordingOutputSystem::Device> ScriptedRecordingOutputSystem::defaultOutput() {
    if (!m_default || !m_outputs.contains(*m_default))
        return std::nullopt;
    return m_outputs[*m_default].device;
}

RecordingOutputLookupResult ScriptedRecordingOutputSystem::lookupOutput(const QString& uid) {
    ++lookups;
    if (onLookup)
        onLookup(uid);
    if (!lookupsAnswer)
        return {RecordingOutputLookupResult::Kind::unknown, std::nullopt};
    for (const Output& output : std::as_const(m_outputs))
        if (output.device.uid == uid)
            return {RecordingOutputLookupResult::Kind::present, output.device};
    return {RecordingOutputLookupResult::Kind::absent, std::nullopt};
}

std::optional<bool> ScriptedRecordingOutputSystem::readMute(const Device& device) {
    ++muteReads;
    if (!m_outputs.contains(device.id) || !m_outputs[device.id].muteReadable)
        return std::nullopt;
    return m_outputs[device.id].muted;
}

bool ScriptedRecordingOutputSystem::writeMute(bool muted, const Device& device) {
    const Write write{muted, device.id};
    if (onWrite)
        onWrite(write);
    writes.append(write);
    if (!m_outputs.contains(device.id))
        return false;
    if (writesTakeEffect && m_outputs[device.id].muted != muted) {
        m_outputs[device.id].muted = muted;
        if (writesNotify)
            notify(Topic::mute, device.id);
    }
    return writesReportSuccess;
}

ScriptedRecordingOutputSystem::Capability
ScriptedRecordingOutputSystem::muteCapability(const Device& device) {
    return m_outputs.contains(device.id) ? m_outputs[device.id].capability : Capability::unknown;
}

TessimarCore::RecordingOutputListenerHandle
ScriptedRecordingOutputSystem::listenForDefaultOutputChange(std::function<void()> callback) {
    return listen(Topic::defaultOutput, 0, std::move(callback));
}

TessimarCore::RecordingOutputListenerHandle
ScriptedRecordingOutputSystem::listenForDeviceListChange(std::function<void()> callback) {
    return listen(Topic::deviceList, 0, std::move(callback));
}

TessimarCore::RecordingOutputListenerHandle
ScriptedRecordingOutputSystem::listenForOutputTopologyChange(const Device& device,
                                                             std::function<void()> callback) {
    if (topologyListenersFail)
        return nullptr;
    return listen(Topic::topology, device.id, std::move(callback));
}

TessimarCore::RecordingOutputListenerHandle
ScriptedRecordingOutputSystem::listenForMuteChange(const Device& device, std::function<void()> callback) {
    if (muteListenersFail)
        return nullptr;
    return listen(Topic::mute, device.id, std::move(callback));
}

TessimarCore::RecordingOutputListenerHandle
ScriptedRecordingOutputSystem::listen(Topic topic, std::uint32_t id, std::function<void()> callback) {
    const int key = m_nextListener++;
    m_listeners->insert(key, Registration{topic, id, std::move(callback)});
    return std::make_shared<TessimarCore::RecordingOutputListener>(
        [listeners = std::weak_ptr(m_listeners), key] {
            if (const auto alive = listeners.lock())
                alive->remove(key);
        });
}

void ScriptedRecordingOutputSystem::notify(Topic topic, std::optional<std::uint32_t> id) {
    // A copy: a callback may register or cancel listeners.
    const QMap<int, Registration> registrations = *m_listeners;
    for (const Registration& registration : registrations)
        if (registration.topic == topic && (!id || registration.id == *id))
            registration.callback();
}

} // namespace OrvoKeyboardHelper
