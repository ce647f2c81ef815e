#include <CommonSettings/KeychainError.h>
#include <CommonSettings/SecretServiceStore.h>

#include <QMetaObject>
#include <QThread>
#include <qt6keychain/keychain.h>

#include <chrono>
#include <future>
#include <libsecret/secret.h>
#include <memory>

namespace CommonSettings::SecretServiceStore {
namespace {

using namespace std::chrono_literals;

// How long a caller waits for the Secret Service before giving up on it. A locked keyring on a desktop
// shows an unlock prompt, and the call waits for the user to answer it.
constexpr auto serviceTimeout = 60s;

// QtKeychain's own item layout, so that lookups by attribute find what its jobs wrote.
const SecretSchema* qtKeychainSchema() {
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

struct JobOutcome {
    QKeychain::Error error = QKeychain::NoError;
    QByteArray data;
};

// QtKeychain jobs need an event loop; running them on a thread of their own lets callers block, as the
// wrapper's synchronous interface requires, without spinning a nested loop in the caller's thread.
class JobThread {
public:
    static JobThread& instance() {
        static JobThread thread;
        return thread;
    }

    template <typename MakeJob>
    JobOutcome run(MakeJob makeJob) {
        auto outcome = std::make_shared<std::promise<JobOutcome>>();
        std::future<JobOutcome> result = outcome->get_future();
        QMetaObject::invokeMethod(
            m_context,
            [makeJob, outcome] {
                QKeychain::Job* job = makeJob();
                job->setAutoDelete(true);
                job->setInsecureFallback(false);
                QObject::connect(job, &QKeychain::Job::finished, [outcome](QKeychain::Job* finished) {
                    JobOutcome value{finished->error(), {}};
                    if (auto* read = qobject_cast<QKeychain::ReadPasswordJob*>(finished))
                        value.data = read->binaryData();
                    outcome->set_value(value);
                });
                job->start();
            },
            Qt::QueuedConnection);
        if (result.wait_for(serviceTimeout) != std::future_status::ready)
            throw KeychainError::unexpectedStatus(KeychainError::Status::notAvailable);
        return result.get();
    }

private:
    JobThread() {
        m_thread.setObjectName(QStringLiteral("KeychainJobs"));
        m_context = new QObject;
        m_context->moveToThread(&m_thread);
        QObject::connect(&m_thread, &QThread::finished, m_context, &QObject::deleteLater);
        m_thread.start();
    }
    ~JobThread() {
        m_thread.quit();
        m_thread.wait();
    }

    QThread m_thread;
    QObject* m_context = nullptr;
};

struct GErrorHolder {
    GError* error = nullptr;
    ~GErrorHolder() {
        if (error)
            g_error_free(error);
    }
};

// The status that best tells a caller what went wrong, looking at the collection's lock state because a
// locked collection hides its items instead of saying so.
qint32 statusForFailure(QKeychain::Error error) {
    try {
        if (isDefaultCollectionLocked())
            return KeychainError::Status::interactionNotAllowed;
    } catch (const KeychainError&) {
        return KeychainError::Status::notAvailable;
    }
    switch (error) {
    case QKeychain::AccessDenied:
        return KeychainError::Status::interactionNotAllowed;
    case QKeychain::AccessDeniedByUser:
        return KeychainError::Status::authorizationFailed;
    case QKeychain::NoBackendAvailable:
        return KeychainError::Status::notAvailable;
    default:
        return KeychainError::Status::internalComponent;
    }
}

} // namespace

void write(const QString& service, const QString& account, const QByteArray& data) {
    // Always binary: QtKeychain keeps text and binary values of one account as two items.
    const JobOutcome outcome = JobThread::instance().run([service, account, data] {
        auto* job = new QKeychain::WritePasswordJob(service);
        job->setKey(account);
        job->setBinaryData(data);
        return job;
    });
    if (outcome.error != QKeychain::NoError)
        throw KeychainError::unexpectedStatus(statusForFailure(outcome.error));
}

QByteArray read(const QString& service, const QString& account) {
    const JobOutcome outcome = JobThread::instance().run([service, account] {
        auto* job = new QKeychain::ReadPasswordJob(service);
        job->setKey(account);
        return job;
    });
    if (outcome.error == QKeychain::NoError)
        return outcome.data;
    const qint32 status = statusForFailure(outcome.error);
    if (outcome.error == QKeychain::EntryNotFound && status != KeychainError::Status::interactionNotAllowed &&
        status != KeychainError::Status::notAvailable)
        throw KeychainError::itemNotFound();
    throw KeychainError::unexpectedStatus(status);
}

void remove(const QString& service, const QString& account) {
    // Deleting from a locked collection finds nothing to delete and reports success while the item stays.
    if (isDefaultCollectionLocked())
        throw KeychainError::unexpectedStatus(KeychainError::Status::interactionNotAllowed);
    const JobOutcome outcome = JobThread::instance().run([service, account] {
        auto* job = new QKeychain::DeletePasswordJob(service);
        job->setKey(account);
        return job;
    });
    if (outcome.error == QKeychain::NoError || outcome.error == QKeychain::EntryNotFound)
        return;
    throw KeychainError::unexpectedStatus(statusForFailure(outcome.error));
}

bool contains(const QString& service, const QString& account) {
    try {
        if (isDefaultCollectionLocked())
            return false;
    } catch (const KeychainError&) {
        return false;
    }
    GErrorHolder failure;
    const QByteArray user = account.toUtf8();
    const QByteArray server = service.toUtf8();
    gchar* secret = secret_password_lookup_sync(qtKeychainSchema(), nullptr, &failure.error, "user",
                                                user.constData(), "server", server.constData(), nullptr);
    if (!secret)
        return false;
    secret_password_free(secret);
    return true;
}

void removeAll(const QString& service) {
    if (isDefaultCollectionLocked())
        throw KeychainError::unexpectedStatus(KeychainError::Status::interactionNotAllowed);
    GErrorHolder failure;
    const QByteArray server = service.toUtf8();
    secret_password_clear_sync(qtKeychainSchema(), nullptr, &failure.error, "server", server.constData(),
                               nullptr);
    if (failure.error)
        throw KeychainError::unexpectedStatus(KeychainError::Status::internalComponent);
}

bool isDefaultCollectionLocked() {
    GErrorHolder failure;
    SecretService* secretService = secret_service_get_sync(SECRET_SERVICE_NONE, nullptr, &failure.error);
    if (!secretService)
        throw KeychainError::unexpectedStatus(KeychainError::Status::notAvailable);
    SecretCollection* collection = secret_collection_for_alias_sync(
        secretService, SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, nullptr, &failure.error);
    g_object_unref(secretService);
    if (failure.error)
        throw KeychainError::unexpectedStatus(KeychainError::Status::notAvailable);
    if (!collection)
        return false;
    const bool locked = secret_collection_get_locked(collection);
    g_object_unref(collection);
    return locked;
}

} // namespace CommonSettings::SecretServiceStore
