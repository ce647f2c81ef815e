#pragma once

#include <TessimarCore/Services/Audio/PulseSinkInfo.h>
#include <TessimarCore/Services/Audio/PulseSourceInfo.h>

#include <QString>

#include <chrono>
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
    // Sends one request (`issue` gets the context and the reply holder) and waits for its answer.
    template <typename T, typename Issue>
    std::optional<T> query(std::chrono::milliseconds timeout, Issue issue);

    const std::optional<QString> m_server;
    pa_threaded_mainloop* m_mainloop = nullptr;
    std::shared_ptr<ContextState> m_contextState;
    std::mutex m_subscriberLock;
    std::vector<std::function<void()>> m_subscribers;
    // Under the main loop's lock.
    pa_time_event* m_reconnectTimer = nullptr;
    std::chrono::milliseconds m_reconnectDelay;
};

} // namespace TessimarCore
