#pragma once

#include <TessimarCore/Services/PulseSourceInfo.h>

#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

struct pa_threaded_mainloop;
struct pa_context;

namespace TessimarCore {

// One client connection to the PulseAudio server (PipeWire serves the same protocol), driven by its own
// threaded main loop. Every blocking read waits at most its timeout, so a stuck server never blocks the
// caller for ever. Callbacks registered here run on the connection's thread.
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

    // Calls `onChange` (on the connection's thread) whenever a source appears, vanishes or changes, or
    // the default source changes. Stays registered while the connection lives.
    void subscribeToSourceChanges(std::function<void()> onChange);

    // For stream owners: the main loop (lock it around every call on the context or a stream).
    pa_threaded_mainloop* mainloop() const { return m_mainloop; }
    pa_context* context() const;

private:
    struct ContextState;
    void resetContextLocked();
    // Sends one request (`issue` gets the context and the reply holder) and waits for its answer.
    template <typename T, typename Issue>
    std::optional<T> query(std::chrono::milliseconds timeout, Issue issue);

    const std::optional<QString> m_server;
    pa_threaded_mainloop* m_mainloop = nullptr;
    std::shared_ptr<ContextState> m_contextState;
    std::mutex m_subscriberLock;
    std::vector<std::function<void()>> m_subscribers;
    bool m_subscribed = false;
};

} // namespace TessimarCore
