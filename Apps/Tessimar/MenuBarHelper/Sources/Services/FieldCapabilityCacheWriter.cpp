#include "FieldCapabilityCacheWriter.h"

#include <CommonKit/LogKit.h>
#include <CommonKit/WorkerThread.h>
#include <CommonSettings/UserDefaults.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QVariantMap>

#include <condition_variable>
#include <mutex>
#include <optional>

namespace OrvoKeyboardHelper {

namespace {

const CommonKit::LogCategory fieldCapabilityCacheWriterLog{QStringLiteral("FieldCapabilityCache")};

// An invalid date has no stored form: it fails the encoding.
bool encodable(const std::optional<QDateTime>& date) {
    return !date || date->isValid();
}

// The stored value: an array of key and capability objects; nothing when a date cannot be encoded.
std::optional<QByteArray> encoded(const FieldCapabilityCacheWriter::Elements& elements) {
    QJsonArray array;
    for (const auto& [key, capability] : elements) {
        if (!encodable(capability.predictedAt) || !encodable(capability.observedAt) ||
            !encodable(capability.accessibleInsertionDroppedAt))
            return std::nullopt;
        array.append(QJsonObject{{QStringLiteral("key"), key.toJson()},
                                 {QStringLiteral("capability"), capability.toJson()}});
    }
    return QJsonDocument(array).toJson(QJsonDocument::Compact);
}

} // namespace

struct FieldCapabilityCacheWriter::Shared {
    Shared(std::shared_ptr<CommonSettings::UserDefaults> store, QString storageKey)
        : store(std::move(store))
        , storageKey(std::move(storageKey)) {}

    const std::shared_ptr<CommonSettings::UserDefaults> store;
    const QString storageKey;
    std::mutex lock;
    std::condition_variable written;
    std::optional<Elements> pending; // guarded by lock
    bool writing = false;            // guarded by lock: a worker is storing what is pending

    // On the worker: stores what is pending until nothing is.
    void drain() {
        std::unique_lock guard(lock);
        while (pending) {
            const Elements elements = std::move(*pending);
            pending.reset();
            guard.unlock();
            storeElements(elements);
            guard.lock();
        }
        writing = false;
        written.notify_all();
    }

    void storeElements(const Elements& elements) const {
        const std::optional<QByteArray> data = encoded(elements);
        if (!data) {
            CommonKit::logError(QStringLiteral("Cache persist failed — encoder error"),
                                fieldCapabilityCacheWriterLog);
            return;
        }
        // The new file is written and synced before the suite's lock is taken, so that readers of the
        // suite (the main thread's among them) never wait for the disk.
        store->set(QVariantMap{{storageKey, *data}}, [] {});
    }
};

FieldCapabilityCacheWriter::FieldCapabilityCacheWriter(std::shared_ptr<CommonSettings::UserDefaults> store,
                                                       QString storageKey)
    : m_shared(std::make_shared<Shared>(std::move(store), std::move(storageKey))) {}

FieldCapabilityCacheWriter::~FieldCapabilityCacheWriter() {
    waitUntilWritten();
}

void FieldCapabilityCacheWriter::write(Elements elements) {
    std::lock_guard guard(m_shared->lock);
    m_shared->pending = std::move(elements);
    if (std::exchange(m_shared->writing, true))
        return;
    // The blocking-work pool, which the end of the program waits for.
    CommonKit::blockingWorkPool().start([shared = m_shared] { shared->drain(); });
}

void FieldCapabilityCacheWriter::waitUntilWritten() {
    std::unique_lock guard(m_shared->lock);
    m_shared->written.wait(guard, [this] { return !m_shared->writing; });
}

} // namespace OrvoKeyboardHelper
