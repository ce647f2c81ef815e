#include <CommonKit/SerialQueue.h>
#include <CommonSettings/KeychainError.h>
#include <CommonSettings/SecretServiceStore.h>

#include <chrono>
#include <functional>
#include <future>
#include <libsecret/secret.h>
#include <memory>
#include <optional>

namespace CommonSettings::SecretServiceStore {
namespace {

using namespace std::chrono_literals;

// How long a caller waits for the Secret Service before giving up on it. A locked keyring on a desktop
// shows an unlock prompt, and the call waits for the user to answer it.
constexpr auto serviceTimeout = 60s;

// The item layout earlier versions wrote (generic passwords of schema "org.qt.keychain"; "server" is the
// service name, "user" the account, "type" says how the secret is encoded), kept so stored items stay
// readable and every program using the same names sees the same items.
const SecretSchema* itemSchema() {
    static const SecretSchema schema = {"org.qt.keychain",
                                        SECRET_SCHEMA_DONT_MATCH_NAME,
                                        {{"user", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                         {"server", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                         {"type", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                         {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
                                        0,
                                        nullptr,
                                        nullptr,
                                        nullptr,
                                        nullptr,
                                        nullptr,
                                        nullptr,
                                        nullptr};
    return &schema;
}

// Binary values are stored base64-encoded under type "base64"; text written by other programs is stored
// as is under type "plaintext".
constexpr const char* binaryType = "base64";
constexpr const char* textType = "plaintext";

struct GErrorHolder {
    GError* error = nullptr;
    GErrorHolder() = default;
    GErrorHolder(const GErrorHolder&) = delete;
    GErrorHolder& operator=(const GErrorHolder&) = delete;
    ~GErrorHolder() {
        if (error)
            g_error_free(error);
    }
};

struct SecretText {
    gchar* text = nullptr;
    explicit SecretText(gchar* value)
        : text(value) {}
    SecretText(const SecretText&) = delete;
    SecretText& operator=(const SecretText&) = delete;
    ~SecretText() {
        if (text)
            secret_password_free(text);
    }
};

// The libsecret calls block while the service works (and while an unlock prompt is open), so they run on
// one thread of their own and a caller waits at most serviceTimeout for each; a call it gave up on is
// cancelled so the thread moves on.
CommonKit::SerialQueue& serviceQueue() {
    static CommonKit::SerialQueue queue;
    return queue;
}

template <typename Result>
Result onServiceThread(std::function<Result(GCancellable*)> work) {
    struct Call {
        std::function<Result(GCancellable*)> work;
        std::promise<Result> result;
        GCancellable* cancellable = g_cancellable_new();
        ~Call() { g_object_unref(cancellable); }
    };
    auto call = std::make_shared<Call>();
    call->work = std::move(work);
    std::future<Result> result = call->result.get_future();
    serviceQueue().async([call] {
        try {
            call->result.set_value(call->work(call->cancellable));
        } catch (...) {
            call->result.set_exception(std::current_exception());
        }
    });
    if (result.wait_for(serviceTimeout) != std::future_status::ready) {
        g_cancellable_cancel(call->cancellable);
        throw KeychainError::unexpectedStatus(KeychainError::Status::notAvailable);
    }
    return result.get();
}

struct VariantHolder {
    GVariant* value = nullptr;
    explicit VariantHolder(GVariant* held)
        : value(held) {}
    VariantHolder(const VariantHolder&) = delete;
    VariantHolder& operator=(const VariantHolder&) = delete;
    ~VariantHolder() {
        if (value)
            g_variant_unref(value);
    }
};

// The default collection's object under its alias, which the Secret Service answers for the collection
// the alias names: its "Locked" property in one trip through the bus instead of two.
constexpr const char* defaultAliasPath = "/org/freedesktop/secrets/aliases/default";

GVariant* lockedPropertyCall() {
    return g_variant_new("(ss)", "org.freedesktop.Secret.Collection", "Locked");
}

// The truth value in a "Locked" property's reply; nothing when the reply holds none.
std::optional<bool> lockedFromReply(GVariant* reply) {
    GVariant* value = nullptr;
    g_variant_get(reply, "(v)", &value);
    const VariantHolder held(value);
    if (!g_variant_is_of_type(value, G_VARIANT_TYPE_BOOLEAN))
        return std::nullopt;
    return g_variant_get_boolean(value);
}

// Asked with plain calls, the "Locked" property under the alias, else the alias's path and that
// collection's property: a collection object would also fetch all its properties and subscribe to its
// signals, several more trips through the bus for each question.
bool defaultCollectionLocked(GCancellable* cancellable) {
    GErrorHolder failure;
    SecretService* secretService = secret_service_get_sync(SECRET_SERVICE_NONE, cancellable, &failure.error);
    if (!secretService)
        throw KeychainError::unexpectedStatus(KeychainError::Status::notAvailable);
    GDBusProxy* proxy = G_DBUS_PROXY(secretService);
    {
        GErrorHolder aliasFailure;
        const VariantHolder property(g_dbus_connection_call_sync(
            g_dbus_proxy_get_connection(proxy), g_dbus_proxy_get_name(proxy), defaultAliasPath,
            "org.freedesktop.DBus.Properties", "Get", lockedPropertyCall(), G_VARIANT_TYPE("(v)"),
            G_DBUS_CALL_FLAGS_NONE, -1, cancellable, &aliasFailure.error));
        if (property.value) {
            g_object_unref(secretService);
            if (const std::optional<bool> locked = lockedFromReply(property.value))
                return *locked;
            throw KeychainError::unexpectedStatus(KeychainError::Status::notAvailable);
        }
    }
    const VariantHolder alias(
        g_dbus_proxy_call_sync(proxy, "ReadAlias", g_variant_new("(s)", SECRET_COLLECTION_DEFAULT),
                               G_DBUS_CALL_FLAGS_NONE, -1, cancellable, &failure.error));
    const gchar* path = nullptr;
    if (alias.value && g_variant_is_of_type(alias.value, G_VARIANT_TYPE("(o)")))
        g_variant_get(alias.value, "(&o)", &path);
    // "/" names no collection, and nothing is locked then.
    const bool named = path && g_strcmp0(path, "/") != 0;
    const VariantHolder property(
        named ? g_dbus_connection_call_sync(g_dbus_proxy_get_connection(proxy), g_dbus_proxy_get_name(proxy),
                                            path, "org.freedesktop.DBus.Properties", "Get",
                                            lockedPropertyCall(), G_VARIANT_TYPE("(v)"),
                                            G_DBUS_CALL_FLAGS_NONE, -1, cancellable, &failure.error)
              : nullptr);
    g_object_unref(secretService);
    if (!path || (named && !property.value))
        throw KeychainError::unexpectedStatus(KeychainError::Status::notAvailable);
    if (!named)
        return false;
    if (const std::optional<bool> locked = lockedFromReply(property.value))
        return *locked;
    throw KeychainError::unexpectedStatus(KeychainError::Status::notAvailable);
}

// The status that best tells a caller what went wrong. A locked collection hides its items instead of
// saying so, so its lock state is asked first.
qint32 statusForFailure(const GError* error, GCancellable* cancellable) {
    try {
        if (defaultCollectionLocked(cancellable))
            return KeychainError::Status::interactionNotAllowed;
    } catch (const KeychainError&) {
        return KeychainError::Status::notAvailable;
    }
    if (error->domain == SECRET_ERROR && error->code == SECRET_ERROR_IS_LOCKED)
        return KeychainError::Status::interactionNotAllowed;
    if (error->domain == G_DBUS_ERROR) {
        switch (error->code) {
        case G_DBUS_ERROR_ACCESS_DENIED:
        case G_DBUS_ERROR_AUTH_FAILED:
            return KeychainError::Status::authorizationFailed;
        case G_DBUS_ERROR_SERVICE_UNKNOWN:
        case G_DBUS_ERROR_NAME_HAS_NO_OWNER:
        case G_DBUS_ERROR_NO_REPLY:
        case G_DBUS_ERROR_TIMEOUT:
        case G_DBUS_ERROR_TIMED_OUT:
        case G_DBUS_ERROR_DISCONNECTED:
        case G_DBUS_ERROR_NO_SERVER:
            return KeychainError::Status::notAvailable;
        default:
            break;
        }
    }
    if (error->domain == G_IO_ERROR && error->code == G_IO_ERROR_CANCELLED)
        return KeychainError::Status::notAvailable;
    return KeychainError::Status::internalComponent;
}

// Absence is no error; a locked collection throws.
bool removeItem(const QByteArray& server, const QByteArray& user, GCancellable* cancellable) {
    // Deleting from a locked collection finds nothing to delete and reports success while the item stays.
    if (defaultCollectionLocked(cancellable))
        throw KeychainError::unexpectedStatus(KeychainError::Status::interactionNotAllowed);
    GErrorHolder failure;
    // Every encoding of the account's value goes.
    secret_password_clear_sync(itemSchema(), cancellable, &failure.error, "user", user.constData(), "server",
                               server.constData(), nullptr);
    if (failure.error)
        throw KeychainError::unexpectedStatus(statusForFailure(failure.error, cancellable));
    return true;
}

// Whether the service holds an item of the account under any encoding, in a locked collection or not, asked
// in one trip; true when the service cannot tell, so that the removal finds out.
bool holdsItem(const QByteArray& server, const QByteArray& user, GCancellable* cancellable) {
    GErrorHolder failure;
    SecretService* secretService = secret_service_get_sync(SECRET_SERVICE_NONE, cancellable, &failure.error);
    if (!secretService)
        throw KeychainError::unexpectedStatus(KeychainError::Status::notAvailable);
    GVariantBuilder attributes;
    g_variant_builder_init(&attributes, G_VARIANT_TYPE("a{ss}"));
    g_variant_builder_add(&attributes, "{ss}", "user", user.constData());
    g_variant_builder_add(&attributes, "{ss}", "server", server.constData());
    const VariantHolder found(g_dbus_proxy_call_sync(
        G_DBUS_PROXY(secretService), "SearchItems", g_variant_new("(a{ss})", &attributes),
        G_DBUS_CALL_FLAGS_NONE, -1, cancellable, &failure.error));
    g_object_unref(secretService);
    if (!found.value || !g_variant_is_of_type(found.value, G_VARIANT_TYPE("(aoao)")))
        return true;
    GVariant* unlocked = g_variant_get_child_value(found.value, 0);
    GVariant* locked = g_variant_get_child_value(found.value, 1);
    const bool any = g_variant_n_children(unlocked) + g_variant_n_children(locked) > 0;
    g_variant_unref(unlocked);
    g_variant_unref(locked);
    return any;
}

// What a read asks the service, all at once: the item under each encoding and, for when neither is there,
// the lock state of the default collection. Asked one after the other they cost a trip through the bus
// each, and a read of an absent item needs every answer. Waits for all of them before it goes.
class ReadAnswers {
public:
    struct Lookup {
        ReadAnswers* answers = nullptr;
        gchar* secret = nullptr;
        GError* error = nullptr;
    };

    ReadAnswers(const QByteArray& server, const QByteArray& user, GCancellable* cancellable)
        : m_cancellable(cancellable) {
        binary.answers = this;
        text.answers = this;
        g_main_context_push_thread_default(m_context);
        secret_password_lookup(itemSchema(), cancellable, lookedUp, &binary, "user", user.constData(),
                               "server", server.constData(), "type", binaryType, nullptr);
        secret_password_lookup(itemSchema(), cancellable, lookedUp, &text, "user", user.constData(), "server",
                               server.constData(), "type", textType, nullptr);
        secret_service_get(SECRET_SERVICE_NONE, cancellable, serviceReady, this);
        while (m_outstanding > 0)
            g_main_context_iteration(m_context, TRUE);
        g_main_context_pop_thread_default(m_context);
    }
    ReadAnswers(const ReadAnswers&) = delete;
    ReadAnswers& operator=(const ReadAnswers&) = delete;
    ~ReadAnswers() {
        for (Lookup* lookup : {&binary, &text}) {
            if (lookup->secret)
                secret_password_free(lookup->secret);
            if (lookup->error)
                g_error_free(lookup->error);
        }
        if (m_service)
            g_object_unref(m_service);
        g_main_context_unref(m_context);
    }

    Lookup binary;
    Lookup text;
    // Nothing when the service could not tell.
    std::optional<bool> locked() const { return m_locked; }

private:
    static void lookedUp(GObject*, GAsyncResult* result, gpointer data) {
        auto* lookup = static_cast<Lookup*>(data);
        lookup->secret = secret_password_lookup_finish(result, &lookup->error);
        --lookup->answers->m_outstanding;
    }

    void lockAnswered(std::optional<bool> locked) {
        m_locked = locked;
        --m_outstanding;
    }

    static void serviceReady(GObject*, GAsyncResult* result, gpointer data) {
        auto* self = static_cast<ReadAnswers*>(data);
        GErrorHolder failure;
        self->m_service = secret_service_get_finish(result, &failure.error);
        if (!self->m_service)
            return self->lockAnswered(std::nullopt);
        self->askLocked(defaultAliasPath, aliasPathLockedRead);
    }

    void askLocked(const gchar* path, GAsyncReadyCallback answered) {
        GDBusProxy* proxy = G_DBUS_PROXY(m_service);
        g_dbus_connection_call(g_dbus_proxy_get_connection(proxy), g_dbus_proxy_get_name(proxy), path,
                               "org.freedesktop.DBus.Properties", "Get", lockedPropertyCall(),
                               G_VARIANT_TYPE("(v)"), G_DBUS_CALL_FLAGS_NONE, -1, m_cancellable, answered,
                               this);
    }

    // A service that does not answer under the alias's path is asked for the path first.
    static void aliasPathLockedRead(GObject* source, GAsyncResult* result, gpointer data) {
        auto* self = static_cast<ReadAnswers*>(data);
        GErrorHolder failure;
        const VariantHolder reply(
            g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &failure.error));
        if (reply.value)
            return self->lockAnswered(lockedFromReply(reply.value));
        g_dbus_proxy_call(G_DBUS_PROXY(self->m_service), "ReadAlias",
                          g_variant_new("(s)", SECRET_COLLECTION_DEFAULT), G_DBUS_CALL_FLAGS_NONE, -1,
                          self->m_cancellable, aliasRead, self);
    }

    static void aliasRead(GObject* source, GAsyncResult* result, gpointer data) {
        auto* self = static_cast<ReadAnswers*>(data);
        GErrorHolder failure;
        const VariantHolder alias(g_dbus_proxy_call_finish(G_DBUS_PROXY(source), result, &failure.error));
        if (!alias.value || !g_variant_is_of_type(alias.value, G_VARIANT_TYPE("(o)")))
            return self->lockAnswered(std::nullopt);
        const gchar* path = nullptr;
        g_variant_get(alias.value, "(&o)", &path);
        // "/" names no collection, and nothing is locked then.
        if (g_strcmp0(path, "/") == 0)
            return self->lockAnswered(false);
        self->askLocked(path, lockedRead);
    }

    static void lockedRead(GObject* source, GAsyncResult* result, gpointer data) {
        auto* self = static_cast<ReadAnswers*>(data);
        GErrorHolder failure;
        const VariantHolder reply(
            g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &failure.error));
        self->lockAnswered(reply.value ? lockedFromReply(reply.value) : std::nullopt);
    }

    GMainContext* const m_context = g_main_context_new();
    GCancellable* const m_cancellable;
    SecretService* m_service = nullptr;
    int m_outstanding = 3;
    std::optional<bool> m_locked;
};

} // namespace

void write(const QString& service, const QString& account, const QByteArray& data) {
    onServiceThread<bool>([server = service.toUtf8(), user = account.toUtf8(),
                           encoded = data.toBase64()](GCancellable* cancellable) {
        GErrorHolder failure;
        // The label keyring managers show is the service name.
        const bool stored = secret_password_store_sync(itemSchema(), SECRET_COLLECTION_DEFAULT,
                                                       server.constData(), encoded.constData(), cancellable,
                                                       &failure.error, "user", user.constData(), "server",
                                                       server.constData(), "type", binaryType, nullptr);
        if (failure.error)
            throw KeychainError::unexpectedStatus(statusForFailure(failure.error, cancellable));
        if (!stored)
            throw KeychainError::unexpectedStatus(KeychainError::Status::internalComponent);
        return true;
    });
}

QByteArray read(const QString& service, const QString& account) {
    return onServiceThread<QByteArray>(
        [server = service.toUtf8(), user = account.toUtf8()](GCancellable* cancellable) {
            const ReadAnswers answers(server, user, cancellable);
            for (const ReadAnswers::Lookup* lookup : {&answers.binary, &answers.text}) {
                if (lookup->error)
                    throw KeychainError::unexpectedStatus(statusForFailure(lookup->error, cancellable));
                if (lookup->secret)
                    return lookup == &answers.binary ? QByteArray::fromBase64(QByteArray(lookup->secret))
                                                     : QByteArray(lookup->secret);
            }
            const std::optional<bool> locked = answers.locked();
            if (!locked)
                throw KeychainError::unexpectedStatus(KeychainError::Status::notAvailable);
            if (*locked)
                throw KeychainError::unexpectedStatus(KeychainError::Status::interactionNotAllowed);
            throw KeychainError::itemNotFound();
        });
}

void remove(const QString& service, const QString& account) {
    onServiceThread<bool>([server = service.toUtf8(), user = account.toUtf8()](GCancellable* cancellable) {
        return removeItem(server, user, cancellable);
    });
}

void removeInBackground(const QString& service, const QString& account,
                        std::function<void(const KeychainError&)> failed) {
    serviceQueue().async([server = service.toUtf8(), user = account.toUtf8(), failed = std::move(failed)] {
        try {
            // Most removals in the background find nothing (a leftover cleared at every start); one search
            // says so, where the removal itself asks for the lock state and then searches.
            if (holdsItem(server, user, nullptr))
                removeItem(server, user, nullptr);
        } catch (const KeychainError& error) {
            if (failed)
                failed(error);
        }
    });
}

bool contains(const QString& service, const QString& account) {
    try {
        return onServiceThread<bool>(
            [server = service.toUtf8(), user = account.toUtf8()](GCancellable* cancellable) {
                if (defaultCollectionLocked(cancellable))
                    return false;
                GErrorHolder failure;
                const SecretText secret(secret_password_lookup_sync(itemSchema(), cancellable, &failure.error,
                                                                    "user", user.constData(), "server",
                                                                    server.constData(), nullptr));
                return secret.text != nullptr;
            });
    } catch (const KeychainError&) {
        return false;
    }
}

void removeAll(const QString& service) {
    onServiceThread<bool>([server = service.toUtf8()](GCancellable* cancellable) {
        if (defaultCollectionLocked(cancellable))
            throw KeychainError::unexpectedStatus(KeychainError::Status::interactionNotAllowed);
        GErrorHolder failure;
        secret_password_clear_sync(itemSchema(), cancellable, &failure.error, "server", server.constData(),
                                   nullptr);
        if (failure.error)
            throw KeychainError::unexpectedStatus(statusForFailure(failure.error, cancellable));
        return true;
    });
}

bool isDefaultCollectionLocked() {
    return onServiceThread<bool>(
        [](GCancellable* cancellable) { return defaultCollectionLocked(cancellable); });
}

} // namespace CommonSettings::SecretServiceStore
