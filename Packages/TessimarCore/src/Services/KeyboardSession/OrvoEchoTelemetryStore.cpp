#include <CommonKit/LogKit.h>
#include <TessimarCore/Services/KeyboardSession/AppGroupContainer.h>
#include <TessimarCore/Services/KeyboardSession/OrvoEchoTelemetryStore.h>
#include <TessimarCore/TessimarCoreConfig.h>

#include <algorithm>
#include <thread>

namespace TessimarCore {
namespace {

const CommonKit::LogCategory orvoEchoTelemetryStoreLog{QStringLiteral("OrvoEchoTelemetryStore")};

using Envelope = OrvoEchoTelemetryEnvelope;
using State = Envelope::IdentityState;
using Kind = OrvoEchoTelemetryQueueFile::ReadResult::Kind;
using DropReason = OrvoEchoTelemetryDropReason;
using DrainOutcome = OrvoEchoTelemetryDrainOutcome;

template <typename Value>
using Lock = typename OrvoEchoTelemetryQueueFile::Locked<Value>::Outcome;

std::optional<OrvoEchoTelemetryQueueFile> queueFileIn(const std::optional<QString>& container) {
    if (!container)
        return std::nullopt;
    return OrvoEchoTelemetryQueueFile(
        *container + QLatin1Char('/') + QLatin1String(OrvoEchoTelemetryQueueFile::dataFileName),
        *container + QLatin1Char('/') + QLatin1String(OrvoEchoTelemetryQueueFile::lockFileName));
}

void sleepThenRun(std::chrono::milliseconds delay, std::function<void()> work) {
    std::thread([delay, work = std::move(work)] {
        std::this_thread::sleep_for(delay);
        work();
    }).detach();
}

} // namespace

std::shared_ptr<OrvoEchoTelemetryStore> OrvoEchoTelemetryStore::shared() {
    static const std::shared_ptr<OrvoEchoTelemetryStore> instance = [] {
        const std::optional<QString> groupId = TessimarCoreConfig::appGroupId();
        return create(groupId ? appGroupContainer(*groupId) : std::nullopt);
    }();
    return instance;
}

std::shared_ptr<OrvoEchoTelemetryStore>
OrvoEchoTelemetryStore::create(const std::optional<QString>& container, std::function<QDateTime()> clock,
                               Delay delay) {
    std::shared_ptr<OrvoEchoTelemetryStore> store(new OrvoEchoTelemetryStore(
        container, std::move(clock), delay ? std::move(delay) : Delay(&sleepThenRun)));
    store->prepareForAppending();
    return store;
}

OrvoEchoTelemetryStore::OrvoEchoTelemetryStore(const std::optional<QString>& container,
                                               std::function<QDateTime()> clock, Delay delay)
    : m_file(queueFileIn(container))
    , m_clock(std::move(clock))
    , m_delay(std::move(delay)) {}

OrvoEchoTelemetryStore::~OrvoEchoTelemetryStore() = default;

void OrvoEchoTelemetryStore::submit(std::function<void(OrvoEchoTelemetryStore&)> work,
                                    std::function<void()> gone) {
    m_ioQueue.async([weak = weak_from_this(), work = std::move(work), gone = std::move(gone)] {
        if (const std::shared_ptr<OrvoEchoTelemetryStore> store = weak.lock())
            work(*store);
        else if (gone)
            gone();
    });
}

void OrvoEchoTelemetryStore::submitAfter(std::chrono::milliseconds delay,
                                         std::function<void(OrvoEchoTelemetryStore&)> work,
                                         std::function<void()> gone) {
    m_delay(delay, [weak = weak_from_this(), work = std::move(work), gone = std::move(gone)]() mutable {
        if (const std::shared_ptr<OrvoEchoTelemetryStore> store = weak.lock())
            store->submit(std::move(work), std::move(gone));
        else
            gone();
    });
}

void OrvoEchoTelemetryStore::waitForQueuedWork() {
    m_ioQueue.sync([] {});
}

void OrvoEchoTelemetryStore::setProducerEpoch(std::optional<QUuid> epoch) {
    std::lock_guard guard(m_producerEpochLock);
    m_producerIdentityEpoch = epoch;
}

void OrvoEchoTelemetryStore::publish(const QUuid& epoch) {
    setProducerEpoch(epoch);
    m_observedIdentityEpoch = epoch;
}

void OrvoEchoTelemetryStore::recordPendingDrop(DropReason reason) {
    const auto found = m_pendingDrops.find(reason);
    if (found == m_pendingDrops.end())
        m_pendingDrops.emplace(reason, OrvoEchoTelemetryDropSummary(reason, 1, 1));
    else
        found->second.merge(1, 1);
}

void OrvoEchoTelemetryStore::append(const OrvoEchoTelemetryRecord& record) {
    if (!record.isValid())
        return;
    std::optional<QUuid> epoch;
    {
        std::lock_guard guard(m_producerEpochLock);
        epoch = m_producerIdentityEpoch;
    }
    if (!epoch) { // let go uncounted; the resolution will give the next record an epoch
        prepareForAppending();
        return;
    }
    submit([record, epoch = *epoch](OrvoEchoTelemetryStore& store) {
        store.appendSynchronously(record, epoch, store.m_clock());
    });
}

void OrvoEchoTelemetryStore::appendSynchronously(const OrvoEchoTelemetryRecord& record,
                                                 const QUuid& identityEpoch, const QDateTime& now) {
    if (!m_file) {
        recordPendingDrop(DropReason::writeFailed);
        return;
    }
    const auto locked = m_file->withTelemetryFileLock([&] {
        const OrvoEchoTelemetryQueueFile::ReadResult read = m_file->read();
        Envelope envelope = read.kind == Kind::envelope  ? *read.envelope
                            : read.kind == Kind::missing ? Envelope::fresh(State::ready)
                                                         : Envelope::fresh(State::quarantined);
        if (read.kind == Kind::missing)
            envelope.identityEpoch = identityEpoch;
        envelope.normalize(now);
        if (m_observedIdentityEpoch != envelope.identityEpoch) { // those counts belong to another epoch
            m_pendingDrops.clear();
            m_observedIdentityEpoch = envelope.identityEpoch;
        }
        if (envelope.identityState == State::quarantined || envelope.identityEpoch != identityEpoch) {
            // Let go uncounted: a quarantined file takes nothing, and later records get the file's epoch.
            setProducerEpoch(envelope.identityState == State::quarantined
                                 ? std::nullopt
                                 : std::optional(envelope.identityEpoch));
            m_file->write(envelope);
            return true;
        }
        for (const auto& [reason, drop] : m_pendingDrops)
            envelope.mergeDrop(drop);
        envelope.records.push_back({identityEpoch, record});
        envelope.enforceRecordCap();
        if (envelope.shrinkToEncodedLimit() && m_file->write(envelope)) {
            m_pendingDrops.clear();
            return true;
        }
        return false;
    });
    if (locked.outcome == Lock<bool>::busy)
        recordPendingDrop(DropReason::appendLockBusy);
    else if (locked.outcome == Lock<bool>::failed || locked.value == false)
        recordPendingDrop(DropReason::writeFailed);
}

void OrvoEchoTelemetryStore::prepareForAppending() {
    submit([](OrvoEchoTelemetryStore& store) {
        store.attemptResolveReadyIdentityEpoch(1, 1, std::chrono::milliseconds(0),
                                               [](std::optional<QUuid>) {});
    });
}

void OrvoEchoTelemetryStore::resolveReadyIdentityEpoch(int maxAttemptCount,
                                                       std::chrono::milliseconds retryDelay,
                                                       EpochCompletion completion) {
    const int limit = std::max(maxAttemptCount, 1);
    submit(
        [limit, retryDelay, completion](OrvoEchoTelemetryStore& store) {
            store.attemptResolveReadyIdentityEpoch(1, limit, retryDelay, completion);
        },
        [completion] { completion(std::nullopt); });
}

void OrvoEchoTelemetryStore::attemptResolveReadyIdentityEpoch(int attempt, int attemptLimit,
                                                              std::chrono::milliseconds retryDelay,
                                                              EpochCompletion completion) {
    if (!m_file) {
        completion(std::nullopt);
        return;
    }
    const auto locked = m_file->withTelemetryFileLock([&]() -> std::optional<QUuid> {
        const OrvoEchoTelemetryQueueFile::ReadResult read = m_file->read();
        if (read.kind == Kind::corrupt) { // replaced, and fenced until a fence rewrite
            m_file->write(Envelope::fresh(State::quarantined));
            return std::nullopt;
        }
        Envelope envelope = read.kind == Kind::envelope ? *read.envelope : Envelope::fresh(State::ready);
        envelope.normalize(m_clock());
        const bool written = m_file->write(envelope);
        if (envelope.identityState == State::quarantined || !written)
            return std::nullopt;
        publish(envelope.identityEpoch);
        return envelope.identityEpoch;
    });
    if (locked.outcome == Lock<std::optional<QUuid>>::acquired) {
        completion(*locked.value);
    } else if (attempt < attemptLimit) {
        submitAfter(
            retryDelay,
            [attempt, attemptLimit, retryDelay, completion](OrvoEchoTelemetryStore& store) {
                store.attemptResolveReadyIdentityEpoch(attempt + 1, attemptLimit, retryDelay, completion);
            },
            [completion] { completion(std::nullopt); });
    } else {
        completion(std::nullopt);
    }
}

void OrvoEchoTelemetryStore::quarantineForAnalyticsIdentityTransition(int maxAttemptCount,
                                                                      std::chrono::milliseconds retryDelay,
                                                                      std::function<bool()> shouldProceed,
                                                                      std::function<void(bool)> completion) {
    rewriteIdentityFence(
        State::quarantined, maxAttemptCount, retryDelay, std::move(shouldProceed),
        [completion = std::move(completion)](std::optional<QUuid> epoch) { completion(epoch.has_value()); });
}

void OrvoEchoTelemetryStore::activateAfterAnalyticsIdentityTransition(int maxAttemptCount,
                                                                      std::chrono::milliseconds retryDelay,
                                                                      std::function<bool()> shouldProceed,
                                                                      EpochCompletion completion) {
    rewriteIdentityFence(State::ready, maxAttemptCount, retryDelay, std::move(shouldProceed),
                         std::move(completion));
}

void OrvoEchoTelemetryStore::rewriteIdentityFence(State state, int maxAttemptCount,
                                                  std::chrono::milliseconds retryDelay,
                                                  std::function<bool()> shouldProceed,
                                                  EpochCompletion completion) {
    const int limit = std::max(maxAttemptCount, 1);
    submit(
        [state, limit, retryDelay, shouldProceed, completion](OrvoEchoTelemetryStore& store) {
            store.attemptIdentityFenceRewrite(state, 1, limit, retryDelay, shouldProceed, completion);
        },
        [completion] { completion(std::nullopt); });
}

void OrvoEchoTelemetryStore::attemptIdentityFenceRewrite(State state, int attempt, int attemptLimit,
                                                         std::chrono::milliseconds retryDelay,
                                                         std::function<bool()> shouldProceed,
                                                         EpochCompletion completion) {
    if (!shouldProceed() || !m_file) {
        completion(std::nullopt);
        return;
    }
    const auto locked = m_file->withTelemetryFileLock([&]() -> std::optional<QUuid> {
        if (!shouldProceed())
            return std::nullopt;
        // Whatever the file held, records and drops alike, goes uncounted with the old epoch.
        const Envelope envelope = Envelope::fresh(state);
        if (!m_file->write(envelope))
            return std::nullopt;
        m_pendingDrops.clear();
        m_observedIdentityEpoch = envelope.identityEpoch;
        setProducerEpoch(state == State::ready ? std::optional(envelope.identityEpoch) : std::nullopt);
        return envelope.identityEpoch;
    });
    if (locked.outcome == Lock<std::optional<QUuid>>::acquired && *locked.value) {
        completion(*locked.value);
    } else if (attempt < attemptLimit) {
        submitAfter(
            retryDelay,
            [state, attempt, attemptLimit, retryDelay, shouldProceed,
             completion](OrvoEchoTelemetryStore& store) {
                store.attemptIdentityFenceRewrite(state, attempt + 1, attemptLimit, retryDelay, shouldProceed,
                                                  completion);
            },
            [completion] { completion(std::nullopt); });
    } else {
        CommonKit::logWarning(
            QStringLiteral("Orvo Echo telemetry identity fence rotation deferred after bounded retries"),
            orvoEchoTelemetryStoreLog);
        completion(std::nullopt);
    }
}

DrainOutcome OrvoEchoTelemetryStore::takePending(const QUuid& expectedIdentityEpoch, const QDateTime& now) {
    if (!m_file)
        return {DrainOutcome::Deferred{}};
    const auto locked = m_file->withTelemetryFileLock([&]() -> DrainOutcome {
        const OrvoEchoTelemetryQueueFile::ReadResult read = m_file->read();
        if (read.kind == Kind::missing) // no file is created
            return {DrainOutcome::IdentityMismatch{}};
        Envelope envelope = read.kind == Kind::envelope ? *read.envelope : Envelope::reset();
        envelope.normalize(now);
        if (envelope.identityState != State::ready || envelope.identityEpoch != expectedIdentityEpoch) {
            m_file->write(envelope);
            return {DrainOutcome::IdentityMismatch{}};
        }
        if (envelope.records.empty() && envelope.dropSummaries.empty())
            return m_file->write(envelope) ? DrainOutcome{DrainOutcome::Empty{}}
                                           : DrainOutcome{DrainOutcome::Deferred{}};
        OrvoEchoTelemetryDrainBatch batch;
        for (const Envelope::StoredRecord& stored : envelope.records)
            batch.records.push_back(stored.record);
        batch.dropSummaries = std::move(envelope.dropSummaries);
        batch.drainedAt = now;
        envelope.records.clear();
        envelope.dropSummaries.clear();
        // A failed write leaves everything in the file for the next drain.
        return m_file->write(envelope) ? DrainOutcome{DrainOutcome::Claimed{std::move(batch)}}
                                       : DrainOutcome{DrainOutcome::Deferred{}};
    });
    return locked.value.value_or(DrainOutcome{DrainOutcome::Deferred{}});
}

} // namespace TessimarCore
