#include <TessimarCore/Services/Audio/PulseAudioConnection.h>

#include <algorithm>
#include <condition_variable>
#include <pulse/context.h>
#include <pulse/error.h>
#include <pulse/introspect.h>
#include <pulse/operation.h>
#include <pulse/subscribe.h>
#include <pulse/thread-mainloop.h>
#include <pulse/timeval.h>

using namespace std::chrono_literals;

namespace TessimarCore {
namespace {

constexpr std::chrono::milliseconds firstReconnectDelay = 200ms;
constexpr std::chrono::milliseconds longestReconnectDelay = 5s;

// Waits for one asynchronous answer of the server with a deadline. Owned jointly by the waiter and the
// pending operation, so a late answer after a time-out writes into live memory.
template <typename T>
struct PendingReply {
    std::mutex lock;
    std::condition_variable changed;
    bool done = false;
    bool failed = false;
    T value{};

    // The first outcome counts.
    void finish(bool failure) {
        {
            const std::lock_guard guard(lock);
            if (done)
                return;
            done = true;
            failed = failure;
        }
        changed.notify_all();
    }

    std::optional<T> wait(std::chrono::milliseconds timeout) {
        std::unique_lock guard(lock);
        if (!changed.wait_for(guard, timeout, [this] { return done; }) || failed)
            return std::nullopt;
        return value;
    }
};

// What an operation's callbacks hold of its reply.
template <typename T>
using ReplyHolder = std::shared_ptr<PendingReply<T>>;

// An operation's state callback: once it is done, or cancelled because its context failed or went away
// (the server died mid-query, or the connection was reset), the waiter learns the outcome at once and
// the holder is freed. A cancelled operation never calls its reply callback, so this is the only place
// that sees every ending.
template <typename T>
void settleReply(pa_operation* operation, void* userdata) {
    if (pa_operation_get_state(operation) == PA_OPERATION_RUNNING)
        return;
    auto* holder = static_cast<ReplyHolder<T>*>(userdata);
    (*holder)->finish(true); // no effect when the answer came first
    delete holder;
}

QString property(const pa_proplist* properties, const char* key) {
    const char* value = properties ? pa_proplist_gets(properties, key) : nullptr;
    return value ? QString::fromUtf8(value) : QString();
}

PulseSourceInfo sourceInfo(const pa_source_info& info) {
    PulseSourceInfo source;
    source.index = info.index;
    source.name = QString::fromUtf8(info.name ? info.name : "");
    source.description = QString::fromUtf8(info.description ? info.description : "");
    source.isMonitor = info.monitor_of_sink != PA_INVALID_INDEX;
    source.sampleFormat = info.sample_spec.format;
    source.sampleRate = info.sample_spec.rate;
    source.channels = info.sample_spec.channels;
    source.deviceBus = property(info.proplist, PA_PROP_DEVICE_BUS);
    source.formFactor = property(info.proplist, PA_PROP_DEVICE_FORM_FACTOR);
    source.deviceAPI = property(info.proplist, PA_PROP_DEVICE_API);
    source.bluetoothProfile = property(info.proplist, "api.bluez5.profile");
    if (source.bluetoothProfile.isEmpty())
        source.bluetoothProfile = property(info.proplist, "bluetooth.protocol");
    return source;
}

PulseSinkInfo sinkInfoFrom(const pa_sink_info& info) {
    PulseSinkInfo sink;
    sink.name = QString::fromUtf8(info.name ? info.name : "");
    sink.description = QString::fromUtf8(info.description ? info.description : "");
    sink.deviceBus = property(info.proplist, PA_PROP_DEVICE_BUS);
    sink.deviceAPI = property(info.proplist, PA_PROP_DEVICE_API);
    sink.index = info.index;
    sink.sampleRate = info.sample_spec.rate;
    sink.channels = info.sample_spec.channels;
    sink.muted = info.mute != 0;
    // PipeWire names them "api.bluez5.*"; PulseAudio's own Bluetooth modules use the older keys.
    const auto firstOf = [&](const char* modern, const char* older) {
        const QString value = property(info.proplist, modern);
        return value.isEmpty() ? property(info.proplist, older) : value;
    };
    if (sink.isBluetooth()) {
        sink.bluetoothAddress = firstOf("api.bluez5.address", PA_PROP_DEVICE_STRING);
        sink.bluetoothProfile = firstOf("api.bluez5.profile", "bluetooth.protocol");
        sink.bluetoothCodec = firstOf("api.bluez5.codec", "bluetooth.codec");
    }
    sink.profileName = property(info.proplist, PA_PROP_DEVICE_PROFILE_NAME);
    return sink;
}

// The reply callbacks of the info requests: every item of a list converted and kept, or the one item asked
// for; the end of the list finishes the reply, an error fails it.
template <typename Info, auto convert>
void collectInfo(pa_context*, const Info* info, int eol, void* userdata) {
    using Value = decltype(convert(*info));
    const auto& pending = *static_cast<ReplyHolder<std::vector<Value>>*>(userdata);
    if (eol == 0 && info) {
        const std::lock_guard guard(pending->lock);
        pending->value.push_back(convert(*info));
        return;
    }
    pending->finish(eol < 0);
}

template <typename Info, auto convert>
void keepInfo(pa_context*, const Info* info, int eol, void* userdata) {
    using Value = decltype(convert(*info));
    const auto& pending = *static_cast<ReplyHolder<std::optional<Value>>*>(userdata);
    if (eol == 0 && info) {
        const std::lock_guard guard(pending->lock);
        pending->value = convert(*info);
        return;
    }
    pending->finish(eol < 0);
}

// What one re-read after a sink or server event needs: its owner, freed once the operation settles.
struct SinkEventRead {
    PulseAudioConnection* owner;
    std::function<void(const PulseAudioConnection::SinkEvent&)> deliver;
    std::uint32_t index;
    bool delivered = false;

    static void settle(pa_operation* operation, void* userdata) {
        if (pa_operation_get_state(operation) != PA_OPERATION_RUNNING)
            delete static_cast<SinkEventRead*>(userdata);
    }
};

// What the reads after a (re-)connect gather: every sink, then the default sink's name, delivered as one
// event once both answered. Shared by the two operations, each of which frees its holder once it settles.
struct ConnectRead {
    PulseAudioConnection::SinkEvent event;
    std::function<void(const PulseAudioConnection::SinkEvent&)> deliver;
    bool failed = false;
};
using ConnectReadHolder = std::shared_ptr<ConnectRead>;

void settleConnectRead(pa_operation* operation, void* userdata) {
    if (pa_operation_get_state(operation) != PA_OPERATION_RUNNING)
        delete static_cast<ConnectReadHolder*>(userdata);
}

} // namespace

struct PulseAudioConnection::ContextState {
    PulseAudioConnection* owner = nullptr;
    pa_context* context = nullptr;
    std::mutex lock;
    std::condition_variable changed;
    pa_context_state_t state = PA_CONTEXT_UNCONNECTED;
    unsigned subscribedMask = 0; // under the main loop's lock
};

// libpulse callbacks; each runs under the main loop's lock.
struct PulseAudioConnection::Callbacks {
    static void onState(pa_context* context, void* userdata) {
        auto* state = static_cast<ContextState*>(userdata);
        const pa_context_state_t current = pa_context_get_state(context);
        {
            const std::lock_guard guard(state->lock);
            state->state = current;
        }
        state->changed.notify_all();
        state->owner->contextStateChangedLocked(*state, current);
    }

    static void onEvent(pa_context* context, pa_subscription_event_type_t event, uint32_t index,
                        void* userdata) {
        PulseAudioConnection* owner = static_cast<ContextState*>(userdata)->owner;
        const unsigned facility = event & PA_SUBSCRIPTION_EVENT_FACILITY_MASK;
        if (facility == PA_SUBSCRIPTION_EVENT_SOURCE || facility == PA_SUBSCRIPTION_EVENT_SERVER)
            owner->notifySubscribers();
        if (facility == PA_SUBSCRIPTION_EVENT_SINK || facility == PA_SUBSCRIPTION_EVENT_SERVER)
            owner->dispatchSinkEventLocked(context, facility, event & PA_SUBSCRIPTION_EVENT_TYPE_MASK, index);
    }

    static void onReconnectDue(pa_mainloop_api* api, pa_time_event* event, const timeval*, void* userdata) {
        auto* self = static_cast<PulseAudioConnection*>(userdata);
        api->time_free(event);
        self->m_reconnectTimer = nullptr;
        if (!self->hasLiveContextLocked()) // a query may have reconnected meanwhile
            self->connectLocked();
    }
};

std::shared_ptr<PulseAudioConnection> PulseAudioConnection::shared() {
    static const std::shared_ptr<PulseAudioConnection> connection = std::make_shared<PulseAudioConnection>();
    return connection;
}

PulseAudioConnection::PulseAudioConnection(std::optional<QString> server)
    : m_server(std::move(server))
    , m_mainloop(pa_threaded_mainloop_new())
    , m_reconnectDelay(firstReconnectDelay) {
    pa_threaded_mainloop_set_name(m_mainloop, "pulse-client");
    pa_threaded_mainloop_start(m_mainloop);
}

PulseAudioConnection::~PulseAudioConnection() {
    pa_threaded_mainloop_lock(m_mainloop);
    if (m_reconnectTimer)
        pa_threaded_mainloop_get_api(m_mainloop)->time_free(m_reconnectTimer);
    m_reconnectTimer = nullptr;
    resetContextLocked();
    pa_threaded_mainloop_unlock(m_mainloop);
    pa_threaded_mainloop_stop(m_mainloop);
    pa_threaded_mainloop_free(m_mainloop);
}

bool PulseAudioConnection::hasLiveContextLocked() const {
    if (!m_contextState)
        return false;
    const pa_context_state_t current = pa_context_get_state(m_contextState->context);
    return current != PA_CONTEXT_FAILED && current != PA_CONTEXT_TERMINATED;
}

void PulseAudioConnection::connectLocked() {
    resetContextLocked();
    auto fresh = std::make_shared<ContextState>();
    fresh->owner = this;
    fresh->context = pa_context_new(pa_threaded_mainloop_get_api(m_mainloop), "OrvoKeyboard");
    if (!fresh->context)
        return;
    pa_context_set_state_callback(fresh->context, &Callbacks::onState, fresh.get());
    pa_context_set_subscribe_callback(fresh->context, &Callbacks::onEvent, fresh.get());
    const QByteArray server = m_server ? m_server->toUtf8() : QByteArray();
    m_contextState = fresh;
    // A refused connection fails here at once (its state callback has then scheduled any retry).
    if (pa_context_connect(fresh->context, m_server ? server.constData() : nullptr, PA_CONTEXT_NOAUTOSPAWN,
                           nullptr) < 0)
        resetContextLocked();
}

void PulseAudioConnection::resetContextLocked() {
    if (!m_contextState)
        return;
    // Our own reset reports nothing and schedules no reconnect: the callbacks go first. Pending queries
    // are cancelled by the disconnect and fail at once.
    pa_context_set_state_callback(m_contextState->context, nullptr, nullptr);
    pa_context_set_subscribe_callback(m_contextState->context, nullptr, nullptr);
    pa_context_disconnect(m_contextState->context);
    pa_context_unref(m_contextState->context);
    m_contextState.reset();
}

void PulseAudioConnection::contextStateChangedLocked(ContextState& state, int current) {
    if (current == PA_CONTEXT_READY) {
        m_reconnectDelay = firstReconnectDelay;
        if (hasSubscribers()) {
            subscribeLocked(state);
            notifySubscribers();
            readSinksAfterConnectLocked(state.context);
        }
    } else if (current == PA_CONTEXT_FAILED || current == PA_CONTEXT_TERMINATED) {
        scheduleReconnectLocked();
    }
}

void PulseAudioConnection::subscribeLocked(ContextState& state) {
    unsigned wanted = state.subscribedMask;
    {
        const std::lock_guard guard(m_subscriberLock);
        if (!m_subscribers.empty())
            wanted |= PA_SUBSCRIPTION_MASK_SOURCE | PA_SUBSCRIPTION_MASK_SERVER;
        if (!m_sinkSubscribers.empty())
            wanted |= PA_SUBSCRIPTION_MASK_SINK | PA_SUBSCRIPTION_MASK_SERVER;
    }
    if (wanted == state.subscribedMask || pa_context_get_state(state.context) != PA_CONTEXT_READY)
        return;
    state.subscribedMask = wanted;
    const auto mask = static_cast<pa_subscription_mask_t>(wanted);
    if (pa_operation* operation = pa_context_subscribe(state.context, mask, nullptr, nullptr))
        pa_operation_unref(operation);
}

void PulseAudioConnection::scheduleReconnectLocked() {
    if (m_reconnectTimer || !hasSubscribers())
        return;
    timeval when{};
    pa_gettimeofday(&when);
    pa_timeval_add(&when, pa_usec_t(std::chrono::microseconds(m_reconnectDelay).count()));
    pa_mainloop_api* api = pa_threaded_mainloop_get_api(m_mainloop);
    m_reconnectTimer = api->time_new(api, &when, &Callbacks::onReconnectDue, this);
    m_reconnectDelay = std::min(m_reconnectDelay * 2, longestReconnectDelay);
}

bool PulseAudioConnection::hasSubscribers() {
    const std::lock_guard guard(m_subscriberLock);
    return !m_subscribers.empty() || !m_sinkSubscribers.empty();
}

void PulseAudioConnection::notifySinkSubscribers(const SinkEvent& event) {
    std::vector<std::function<void(const SinkEvent&)>> subscribers;
    {
        const std::lock_guard guard(m_subscriberLock);
        subscribers = m_sinkSubscribers;
    }
    for (const auto& subscriber : subscribers)
        subscriber(event);
}

void PulseAudioConnection::dispatchSinkEventLocked(pa_context* context, unsigned facility, unsigned type,
                                                   std::uint32_t index) {
    {
        const std::lock_guard guard(m_subscriberLock);
        if (m_sinkSubscribers.empty())
            return;
    }
    if (facility == PA_SUBSCRIPTION_EVENT_SINK && type == PA_SUBSCRIPTION_EVENT_REMOVE) {
        SinkEvent removed{SinkEvent::Kind::sinkRemoved, index, {}, {}, {}};
        notifySinkSubscribers(removed);
        return;
    }
    // Replies come in the order of the requests, so the events keep the server's order.
    auto* read =
        new SinkEventRead{this, [this](const SinkEvent& event) { notifySinkSubscribers(event); }, index};
    pa_operation* operation = nullptr;
    if (facility == PA_SUBSCRIPTION_EVENT_SINK) {
        operation = pa_context_get_sink_info_by_index(
            context, index,
            [](pa_context*, const pa_sink_info* info, int eol, void* userdata) {
                auto* pending = static_cast<SinkEventRead*>(userdata);
                if (pending->delivered)
                    return;
                if (eol == 0 && info) {
                    pending->delivered = true;
                    pending->deliver(
                        SinkEvent{SinkEvent::Kind::sinkChanged, info->index, sinkInfoFrom(*info), {}, {}});
                } else if (eol < 0) { // gone before we asked
                    pending->delivered = true;
                    pending->deliver(SinkEvent{SinkEvent::Kind::sinkRemoved, pending->index, {}, {}, {}});
                }
            },
            read);
    } else {
        operation = pa_context_get_server_info(
            context,
            [](pa_context*, const pa_server_info* info, void* userdata) {
                auto* pending = static_cast<SinkEventRead*>(userdata);
                if (!info)
                    return;
                pending->delivered = true;
                pending->deliver(
                    SinkEvent{SinkEvent::Kind::serverChanged,
                              UINT32_MAX,
                              {},
                              QString::fromUtf8(info->default_sink_name ? info->default_sink_name : ""),
                              {}});
            },
            read);
    }
    if (!operation) {
        delete read;
        return;
    }
    pa_operation_set_state_callback(operation, &SinkEventRead::settle, read);
    pa_operation_unref(operation);
}

void PulseAudioConnection::readSinksAfterConnectLocked(pa_context* context) {
    {
        const std::lock_guard guard(m_subscriberLock);
        if (m_sinkSubscribers.empty())
            return;
    }
    // Asked right after the subscription, so the answers come before those of any change it reports: a
    // subscriber compares that change with what the server holds now, never with what an earlier server
    // held, nor with nothing (which would make the first mute change of each sink look like a new sink).
    auto read = std::make_shared<ConnectRead>();
    read->deliver = [this](const SinkEvent& event) { notifySinkSubscribers(event); };
    auto* listHolder = new ConnectReadHolder(read);
    pa_operation* list = pa_context_get_sink_info_list(
        context,
        [](pa_context*, const pa_sink_info* info, int eol, void* userdata) {
            ConnectRead& gathered = **static_cast<ConnectReadHolder*>(userdata);
            if (eol == 0 && info)
                gathered.event.sinks.push_back(sinkInfoFrom(*info));
            else if (eol < 0)
                gathered.failed = true;
        },
        listHolder);
    if (!list) {
        delete listHolder;
        return;
    }
    pa_operation_set_state_callback(list, &settleConnectRead, listHolder);
    pa_operation_unref(list);
    auto* serverHolder = new ConnectReadHolder(read);
    pa_operation* server = pa_context_get_server_info(
        context,
        [](pa_context*, const pa_server_info* info, void* userdata) {
            ConnectRead& pending = **static_cast<ConnectReadHolder*>(userdata);
            // A failed read delivers nothing: the context failed, and its next connect reads again.
            if (!info || pending.failed)
                return;
            pending.event.defaultSinkName =
                QString::fromUtf8(info->default_sink_name ? info->default_sink_name : "");
            pending.deliver(pending.event);
        },
        serverHolder);
    if (!server) {
        delete serverHolder;
        return;
    }
    pa_operation_set_state_callback(server, &settleConnectRead, serverHolder);
    pa_operation_unref(server);
}

void PulseAudioConnection::subscribeToSinkEvents(std::function<void(const SinkEvent&)> onEvent) {
    {
        const std::lock_guard guard(m_subscriberLock);
        m_sinkSubscribers.push_back(std::move(onEvent));
    }
    pa_threaded_mainloop_lock(m_mainloop);
    if (!hasLiveContextLocked())
        connectLocked(); // subscribes once ready
    else
        subscribeLocked(*m_contextState);
    pa_threaded_mainloop_unlock(m_mainloop);
}

void PulseAudioConnection::notifySubscribers() {
    std::vector<std::function<void()>> subscribers;
    {
        const std::lock_guard guard(m_subscriberLock);
        subscribers = m_subscribers;
    }
    for (const auto& subscriber : subscribers)
        subscriber();
}

pa_context* PulseAudioConnection::context() const {
    return m_contextState ? m_contextState->context : nullptr;
}

bool PulseAudioConnection::ensureConnected(std::chrono::milliseconds timeout) {
    pa_threaded_mainloop_lock(m_mainloop);
    if (!hasLiveContextLocked())
        connectLocked();
    const std::shared_ptr<ContextState> state = m_contextState;
    pa_threaded_mainloop_unlock(m_mainloop);
    if (!state)
        return false;

    std::unique_lock guard(state->lock);
    state->changed.wait_for(guard, timeout, [&] {
        return state->state == PA_CONTEXT_READY || state->state == PA_CONTEXT_FAILED ||
               state->state == PA_CONTEXT_TERMINATED;
    });
    return state->state == PA_CONTEXT_READY;
}

void PulseAudioConnection::subscribeToSourceChanges(std::function<void()> onChange) {
    {
        const std::lock_guard guard(m_subscriberLock);
        m_subscribers.push_back(std::move(onChange));
    }
    pa_threaded_mainloop_lock(m_mainloop);
    if (!hasLiveContextLocked())
        connectLocked(); // subscribes once ready
    else
        subscribeLocked(*m_contextState);
    pa_threaded_mainloop_unlock(m_mainloop);
}

template <typename T, typename Issue>
std::optional<T> PulseAudioConnection::query(std::chrono::milliseconds timeout, Issue issue) {
    if (!ensureConnected(timeout))
        return std::nullopt;
    auto reply = std::make_shared<PendingReply<T>>();
    // The operation owns a reference until it settles, which may be after a time-out here.
    auto* holder = new ReplyHolder<T>(reply);
    pa_threaded_mainloop_lock(m_mainloop);
    pa_operation* operation = m_contextState ? issue(m_contextState->context, holder) : nullptr;
    if (operation) {
        pa_operation_set_state_callback(operation, &settleReply<T>, holder);
        pa_operation_unref(operation);
    }
    pa_threaded_mainloop_unlock(m_mainloop);
    if (!operation) {
        delete holder;
        return std::nullopt;
    }
    return reply->wait(timeout);
}

std::optional<std::vector<PulseSourceInfo>>
PulseAudioConnection::listSources(std::chrono::milliseconds timeout) {
    return query<std::vector<PulseSourceInfo>>(timeout, [](pa_context* context, void* holder) {
        return pa_context_get_source_info_list(context, collectInfo<pa_source_info, sourceInfo>, holder);
    });
}

std::optional<QString> PulseAudioConnection::defaultSourceName(std::chrono::milliseconds timeout) {
    using Holder = ReplyHolder<QString>;
    return query<QString>(timeout, [](pa_context* context, void* holder) {
        auto callback = [](pa_context*, const pa_server_info* info, void* userdata) {
            const auto& pending = *static_cast<Holder*>(userdata);
            {
                const std::lock_guard guard(pending->lock);
                if (info && info->default_source_name)
                    pending->value = QString::fromUtf8(info->default_source_name);
            }
            pending->finish(!info);
        };
        return pa_context_get_server_info(context, callback, holder);
    });
}

std::optional<PulseSinkInfo> PulseAudioConnection::defaultSinkInfo(std::chrono::milliseconds timeout) {
    const auto reply = query<std::optional<PulseSinkInfo>>(timeout, [](pa_context* context, void* holder) {
        return pa_context_get_sink_info_by_name(context, "@DEFAULT_SINK@",
                                                keepInfo<pa_sink_info, sinkInfoFrom>, holder);
    });
    return reply ? *reply : std::nullopt;
}

std::optional<std::vector<PulseSinkInfo>> PulseAudioConnection::listSinks(std::chrono::milliseconds timeout) {
    return query<std::vector<PulseSinkInfo>>(timeout, [](pa_context* context, void* holder) {
        return pa_context_get_sink_info_list(context, collectInfo<pa_sink_info, sinkInfoFrom>, holder);
    });
}

std::optional<std::optional<PulseSinkInfo>>
PulseAudioConnection::sinkInfo(std::uint32_t index, std::chrono::milliseconds timeout) {
    using Holder = ReplyHolder<std::optional<PulseSinkInfo>>;
    return query<std::optional<PulseSinkInfo>>(timeout, [index](pa_context* context, void* holder) {
        auto callback = [](pa_context* context, const pa_sink_info* info, int eol, void* userdata) {
            const auto& pending = *static_cast<Holder*>(userdata);
            if (eol == 0 && info) {
                const std::lock_guard guard(pending->lock);
                pending->value = sinkInfoFrom(*info);
                return;
            }
            // No such sink is an answer; any other error is not.
            pending->finish(eol < 0 && pa_context_errno(context) != PA_ERR_NOENTITY);
        };
        return pa_context_get_sink_info_by_index(context, index, callback, holder);
    });
}

bool PulseAudioConnection::setSinkMute(std::uint32_t index, bool muted, std::chrono::milliseconds timeout) {
    using Holder = ReplyHolder<bool>;
    const auto acknowledged = query<bool>(timeout, [index, muted](pa_context* context, void* holder) {
        auto callback = [](pa_context*, int success, void* userdata) {
            const auto& pending = *static_cast<Holder*>(userdata);
            {
                const std::lock_guard guard(pending->lock);
                pending->value = success != 0;
            }
            pending->finish(false);
        };
        return pa_context_set_sink_mute_by_index(context, index, muted ? 1 : 0, callback, holder);
    });
    return acknowledged.value_or(false);
}

} // namespace TessimarCore
