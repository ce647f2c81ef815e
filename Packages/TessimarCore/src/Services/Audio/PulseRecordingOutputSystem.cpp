#include <TessimarCore/Services/Audio/PulseRecordingOutputSystem.h>

#include <vector>

namespace TessimarCore {

namespace {

bool isLEAudio(const PulseSinkInfo& sink) {
    // LE Audio runs the Basic Audio Profile with the LC3 codec; Classic runs A2DP or the headset profiles.
    return sink.bluetoothProfile.contains(QLatin1String("bap"), Qt::CaseInsensitive) ||
           sink.bluetoothCodec.compare(QLatin1String("lc3"), Qt::CaseInsensitive) == 0;
}

} // namespace

// What the connection's thread keeps: the listeners and the last snapshot they are compared with.
struct PulseRecordingOutputSystem::Events {
    struct Listener {
        Topic topic;
        std::uint32_t sink;
        std::function<void()> callback;
        std::shared_ptr<bool> live; // under `lock`
    };

    std::mutex lock;
    std::uint64_t nextID = 1;
    std::map<std::uint64_t, Listener> listeners;
    std::map<std::uint32_t, PulseSinkInfo> sinks;
    std::optional<QString> defaultSinkName;
    bool subscribed = false;

    void fire(Topic topic, std::uint32_t sink = UINT32_MAX) {
        std::vector<std::pair<std::function<void()>, std::shared_ptr<bool>>> due;
        {
            const std::lock_guard guard(lock);
            for (const auto& [id, listener] : listeners)
                if (listener.topic == topic && (sink == UINT32_MAX || listener.sink == sink))
                    due.emplace_back(listener.callback, listener.live);
        }
        for (const auto& [callback, live] : due) {
            bool stillLive;
            {
                const std::lock_guard guard(lock);
                stillLive = *live;
            }
            if (stillLive)
                callback();
        }
    }

    void handle(const PulseAudioConnection::SinkEvent& event) {
        using Kind = PulseAudioConnection::SinkEvent::Kind;
        switch (event.kind) {
        case Kind::sinkChanged: {
            std::optional<PulseSinkInfo> before;
            {
                const std::lock_guard guard(lock);
                if (const auto found = sinks.find(event.index); found != sinks.end())
                    before = found->second;
                sinks[event.index] = event.sink;
            }
            if (!before) {
                fire(Topic::deviceList);
                return;
            }
            if (before->muted != event.sink.muted)
                fire(Topic::mute, event.index);
            if (before->sampleRate != event.sink.sampleRate || before->channels != event.sink.channels)
                fire(Topic::topology, event.index);
            return;
        }
        case Kind::sinkRemoved: {
            bool known;
            {
                const std::lock_guard guard(lock);
                known = sinks.erase(event.index) > 0;
            }
            if (known) {
                fire(Topic::topology, event.index);
                fire(Topic::deviceList);
            }
            return;
        }
        case Kind::serverChanged: {
            bool changed;
            {
                const std::lock_guard guard(lock);
                changed = defaultSinkName != event.defaultSinkName;
                defaultSinkName = event.defaultSinkName;
            }
            if (changed)
                fire(Topic::defaultOutput);
            return;
        }
        case Kind::reconnected:
            // Whatever happened while the server was away went unreported: the changes from now on are
            // compared with what is there now, and everybody looks again.
            {
                const std::lock_guard guard(lock);
                sinks.clear();
                for (const PulseSinkInfo& sink : event.sinks)
                    sinks.emplace(sink.index, sink);
                defaultSinkName = event.defaultSinkName;
            }
            fire(Topic::defaultOutput);
            fire(Topic::deviceList);
            fire(Topic::topology);
            return;
        }
    }
};

PulseRecordingOutputSystem::PulseRecordingOutputSystem(std::shared_ptr<PulseAudioConnection> connection,
                                                       std::chrono::milliseconds queryTimeout)
    : m_connection(std::move(connection))
    , m_timeout(queryTimeout)
    , m_events(std::make_shared<Events>()) {}

PulseRecordingOutputSystem::~PulseRecordingOutputSystem() {
    const std::lock_guard guard(m_events->lock);
    for (auto& [id, listener] : m_events->listeners)
        *listener.live = false;
    m_events->listeners.clear();
}

QString PulseRecordingOutputSystem::uid(const PulseSinkInfo& sink) {
    if (sink.isBluetooth() && !sink.bluetoothAddress.isEmpty())
        return QStringLiteral("bluez:") + sink.bluetoothAddress;
    return sink.name;
}

RecordingOutputTransport PulseRecordingOutputSystem::transport(const PulseSinkInfo& sink) {
    if (sink.isBluetooth())
        return isLEAudio(sink) ? RecordingOutputTransport::bluetoothLE : RecordingOutputTransport::bluetooth;
    const QString profile = sink.profileName.toLower();
    if (profile.contains(QLatin1String("hdmi")))
        return RecordingOutputTransport::hdmi;
    if (profile.contains(QLatin1String("displayport")) || profile.contains(QLatin1String("-dp-")))
        return RecordingOutputTransport::displayPort;
    if (sink.deviceBus == QLatin1String("usb"))
        return RecordingOutputTransport::usb;
    if (sink.deviceBus == QLatin1String("pci"))
        return RecordingOutputTransport::pci;
    if (sink.deviceBus == QLatin1String("firewire"))
        return RecordingOutputTransport::fireWire;
    if (sink.deviceBus.isEmpty())
        return RecordingOutputTransport::virtualDevice;
    return RecordingOutputTransport::unknown;
}

RecordingOutputDevice PulseRecordingOutputSystem::device(const PulseSinkInfo& sink) {
    RecordingOutputDevice::Signature signature{transport(sink), double(sink.sampleRate),
                                               std::uint32_t(sink.channels), true};
    return RecordingOutputDevice{sink.index, uid(sink), signature};
}

std::optional<RecordingOutputDevice> PulseRecordingOutputSystem::defaultOutput() {
    const std::optional<PulseSinkInfo> sink = m_connection->defaultSinkInfo(m_timeout);
    return sink ? std::optional(device(*sink)) : std::nullopt;
}

RecordingOutputLookupResult PulseRecordingOutputSystem::lookupOutput(const QString& wanted) {
    const auto sinks = m_connection->listSinks(m_timeout);
    if (!sinks)
        return {RecordingOutputLookupResult::Kind::unknown, std::nullopt};
    for (const PulseSinkInfo& sink : *sinks)
        if (uid(sink) == wanted)
            return {RecordingOutputLookupResult::Kind::present, device(sink)};
    return {RecordingOutputLookupResult::Kind::absent, std::nullopt};
}

std::optional<bool> PulseRecordingOutputSystem::readMute(const RecordingOutputDevice& output) {
    const auto sink = m_connection->sinkInfo(output.id, m_timeout);
    if (!sink || !*sink)
        return std::nullopt;
    return (*sink)->muted;
}

bool PulseRecordingOutputSystem::writeMute(bool muted, const RecordingOutputDevice& output) {
    return m_connection->setSinkMute(output.id, muted, m_timeout);
}

RecordingOutputMuteCapability PulseRecordingOutputSystem::muteCapability(const RecordingOutputDevice&) {
    // Every PulseAudio sink has a settable mute.
    return RecordingOutputMuteCapability::supported;
}

RecordingOutputListenerHandle PulseRecordingOutputSystem::listen(Topic topic, std::uint32_t sink,
                                                                 std::function<void()> callback) {
    bool subscribe;
    {
        const std::lock_guard guard(m_events->lock);
        subscribe = !std::exchange(m_events->subscribed, true);
    }
    if (subscribe) {
        m_connection->subscribeToSinkEvents(
            [weak = std::weak_ptr(m_events)](const PulseAudioConnection::SinkEvent& event) {
                if (const auto events = weak.lock())
                    events->handle(event);
            });
        // The first snapshot, so the first event is compared with something. Events that raced with
        // this read already filled their entries and win.
        const auto sinks = m_connection->listSinks(m_timeout);
        const auto defaultSink = m_connection->defaultSinkInfo(m_timeout);
        const std::lock_guard guard(m_events->lock);
        if (sinks)
            for (const PulseSinkInfo& info : *sinks)
                m_events->sinks.try_emplace(info.index, info);
        if (!m_events->defaultSinkName)
            m_events->defaultSinkName = defaultSink ? defaultSink->name : QString();
    }
    if (!m_connection->ensureConnected(m_timeout))
        return nullptr;
    auto live = std::make_shared<bool>(true);
    std::uint64_t id;
    {
        const std::lock_guard guard(m_events->lock);
        id = m_events->nextID++;
        m_events->listeners.emplace(id, Events::Listener{topic, sink, std::move(callback), live});
    }
    return std::make_shared<RecordingOutputListener>([weak = std::weak_ptr(m_events), id, live] {
        const auto events = weak.lock();
        if (!events)
            return;
        const std::lock_guard guard(events->lock);
        *live = false;
        events->listeners.erase(id);
    });
}

RecordingOutputListenerHandle
PulseRecordingOutputSystem::listenForDefaultOutputChange(std::function<void()> callback) {
    return listen(Topic::defaultOutput, UINT32_MAX, std::move(callback));
}

RecordingOutputListenerHandle
PulseRecordingOutputSystem::listenForDeviceListChange(std::function<void()> callback) {
    return listen(Topic::deviceList, UINT32_MAX, std::move(callback));
}

RecordingOutputListenerHandle
PulseRecordingOutputSystem::listenForOutputTopologyChange(const RecordingOutputDevice& output,
                                                          std::function<void()> callback) {
    return listen(Topic::topology, output.id, std::move(callback));
}

RecordingOutputListenerHandle
PulseRecordingOutputSystem::listenForMuteChange(const RecordingOutputDevice& output,
                                                std::function<void()> callback) {
    return listen(Topic::mute, output.id, std::move(callback));
}

} // namespace TessimarCore
