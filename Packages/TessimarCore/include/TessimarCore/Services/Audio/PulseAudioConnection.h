#pragma once

#include <TessimarCore/Services/Audio/PulseSinkInfo.h>
#include <TessimarCore/Services/Audio/PulseSourceInfo.h>

#include <QString>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

struct pa_threaded_mainloop;
struct pa_context;
struct pa_time_event;

namespace TessimarCore {

// One client connection to the PulseAudio server (PipeWire serves the same protocol), driven by its own
// threaded main loop. Every blocking read waits at most its timeout, so a stuck server never blocks the
// caller for ever, and a read under way when the connection is lost fails at once. Callbacks registered
// here run on the connection's thread. While anyone listens for source changes, a lost connection is
// re-established on its own (retrying with a growing pause while the server is away).
class PulseAudioConnection {
public:
    // The process's connection to the server named by PULSE_SERVER (or the default one).
    static std::shared_ptr<PulseAudioConnection> shared();

    explicit PulseAudioConnection(std::optional<QString> server = std::nullopt);
    PulseAudioConnection(const PulseAudioConnection&) = delete;
    PulseAudioConnection& operator=(const PulseAudioConnection&) = delete;
    ~PulseAudioConnection();

    // Connects when needed; false when the server did not answer in time or refused.
    bool ensureConnected(std::chrono::milliseconds timeout);

    // Every source, monitors included, in the server's order; nothing when the server did not answer.
    std::optional<std::vector<PulseSourceInfo>> listSources(std::chrono::milliseconds timeout);
    // The default source's name; an empty string when the server names none.
    std::optional<QString> defaultSourceName(std::chrono::milliseconds timeout);
    // The default sink; nothing when the server did not answer or has no default sink.
    std::optional<PulseSinkInfo> defaultSinkInfo(std::chrono::milliseconds timeout);

    // Every sink in the server's order; nothing when the server did not answer.
    std::optional<std::vector<PulseSinkInfo>> listSinks(std::chrono::milliseconds timeout);
    // Nothing when the server did not answer; an empty answer when no sink has the index.
    std::optional<std::optional<PulseSinkInfo>> sinkInfo(std::uint32_t index,
                                                         std::chrono::milliseconds timeout);
    // True when the server acknowledged the new mute state of the sink at `index`.
    bool setSinkMute(std::uint32_t index, bool muted, std::chrono::milliseconds timeout);

    // A sink or the server changed, read again on the connection's thread right after the server said so.
    struct SinkEvent {
        enum class Kind {
            sinkChanged,   // new or changed: `sink` holds what it is now
            sinkRemoved,   // `index` is gone
            serverChanged, // `defaultSinkName` is the default sink's name now ("" for none)
            reconnected,   // the connection came back: `sinks` and `defaultSinkName` are what is there
                           // now; changes made meanwhile were not reported
        };
        Kind kind = Kind::reconnected;
        std::uint32_t index = UINT32_MAX;
        PulseSinkInfo sink;
        QString defaultSinkName;
        std::vector<PulseSinkInfo> sinks;
    };
    // Calls `onEvent` on the connection's thread, in the server's order, for every sink and server change
    // while the connection lives, and with every sink once the connection is (re-)established, before
    // any change made after that. The callback must not block: it runs the connection's loop.
    void subscribeToSinkEvents(std::function<void(const SinkEvent&)> onEvent);

    // Calls `onChange` (on the connection's thread) whenever a source appears, vanishes or changes, or
    // the default source changes, and each time the connection is (re-)established while listeners are
    // registered, since changes made meanwhile were not reported. Connects in the background when
    // needed. Stays registered while the connection lives.
    void subscribeToSourceChanges(std::function<void()> onChange);

    // For stream owners: the main loop (lock it around every call on the context or a stream).
    pa_threaded_mainloop* mainloop() const { return m_mainloop; }
    // The current context, or null; only under the main loop's lock, since a reconnect replaces it.
    pa_context* context() const;

private:
    struct ContextState;
    struct Callbacks;
    // The ...Locked ones run under the main loop's lock.
    bool hasLiveContextLocked() const;
    void connectLocked(); // replaces the context with a fresh one that starts connecting
    void resetContextLocked();
    void contextStateChangedLocked(ContextState& state, int current);
    void subscribeLocked(ContextState& state);
    void scheduleReconnectLocked();
    bool hasSubscribers();
    void notifySubscribers();
    void dispatchSinkEventLocked(pa_context* context, unsigned facility, unsigned type, std::uint32_t index);
    void readSinksAfterConnectLocked(pa_context* context);
    void notifySinkSubscribers(const SinkEvent& event);
    // Sends one request (`issue` gets the context and the reply holder) and waits for its answer.
    template <typename T, typename Issue>
    std::optional<T> query(std::chrono::milliseconds timeout, Issue issue);

    const std::optional<QString> m_server;
    pa_threaded_mainloop* m_mainloop = nullptr;
    std::shared_ptr<ContextState> m_contextState;
    std::mutex m_subscriberLock;
    std::vector<std::function<void()>> m_subscribers;
    std::vector<std::function<void(const SinkEvent&)>> m_sinkSubscribers;
    // Under the main loop's lock.
    pa_time_event* m_reconnectTimer = nullptr;
    std::chrono::milliseconds m_reconnectDelay;
};

} // namespace TessimarCore
