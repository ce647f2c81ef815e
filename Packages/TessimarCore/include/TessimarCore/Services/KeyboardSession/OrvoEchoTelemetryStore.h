#pragma once

#include <CommonKit/SerialQueue.h>
#include <TessimarCore/Models/OrvoEcho/OrvoEchoTelemetryDrainOutcome.h>
#include <TessimarCore/Models/OrvoEcho/OrvoEchoTelemetryRecord.h>
#include <TessimarCore/Services/KeyboardSession/OrvoEchoTelemetryQueueFile.h>

#include <QDateTime>
#include <QString>
#include <QUuid>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>

namespace TessimarCore {

// The voice assistant's telemetry queue, shared by the processes of one application group: producers append
// from any thread, a consumer drains batches. Every queued record carries the identity epoch it was made
// under; the file carries the current epoch and whether it is ready or quarantined, and accepts or hands
// out only records of a ready epoch, so telemetry of one analytics identity never reaches another. Losses
// of records it took on (a full queue, expiry, a busy lock, a damaged file, a failed write) travel with the
// next batch as drop summaries; records offered with no known epoch are let go uncounted.
//
// All producer and fence work runs in order on the store's own serial queue, and no operation ever waits
// for the file lock: a busy lock costs an append (counted) or delays a resolution. takePending() runs on
// its caller's thread. Queued and delayed work holds the store weakly.
class OrvoEchoTelemetryStore : public std::enable_shared_from_this<OrvoEchoTelemetryStore> {
public:
    // Runs `work` after `delay` (the retries of resolutions and fence rewrites); replaced in tests.
    using Delay = std::function<void(std::chrono::milliseconds delay, std::function<void()> work)>;
    using EpochCompletion = std::function<void(std::optional<QUuid> epoch)>;

    // The queue of TessimarCoreConfig::appGroupId()'s container; without a group or container it has no file
    // addresses: nothing is written, and every appended record is let go.
    static std::shared_ptr<OrvoEchoTelemetryStore> shared();

    // Starts resolving the producer's epoch at once. The queue file and its lock file sit in `container`.
    static std::shared_ptr<OrvoEchoTelemetryStore>
    create(const std::optional<QString>& container,
           std::function<QDateTime()> clock = &QDateTime::currentDateTimeUtc, Delay delay = {});
    ~OrvoEchoTelemetryStore();

    // Any thread; returns at once. A record that is not valid is ignored.
    void append(const OrvoEchoTelemetryRecord& record);
    // Finds (or starts) the ready epoch of the file, retrying a busy or failed lock; the completion runs on
    // the io queue with nothing for a quarantined, damaged or unwritable file or when the lock stayed busy.
    void resolveReadyIdentityEpoch(int maxAttemptCount, std::chrono::milliseconds retryDelay,
                                   EpochCompletion completion);
    // Before the analytics identity changes: empties the queue into a new quarantined epoch. The completion
    // (io queue) gets true when that was written.
    void quarantineForAnalyticsIdentityTransition(int maxAttemptCount, std::chrono::milliseconds retryDelay,
                                                  std::function<bool()> shouldProceed,
                                                  std::function<void(bool)> completion);
    // After the change: empties the queue into a new ready epoch and hands it out.
    void activateAfterAnalyticsIdentityTransition(int maxAttemptCount, std::chrono::milliseconds retryDelay,
                                                  std::function<bool()> shouldProceed,
                                                  EpochCompletion completion);
    // The consumer, on its own thread: everything queued under `expectedIdentityEpoch`, taken out of the file
    // in one step.
    OrvoEchoTelemetryDrainOutcome takePending(const QUuid& expectedIdentityEpoch, const QDateTime& now);

    // Runs everything queued on the io queue so far (for callers that need their appends stored).
    void waitForQueuedWork();

private:
    using Envelope = OrvoEchoTelemetryEnvelope;
    using State = Envelope::IdentityState;

    OrvoEchoTelemetryStore(const std::optional<QString>& container, std::function<QDateTime()> clock,
                           Delay delay);

    // Io queue.
    void prepareForAppending();
    void appendSynchronously(const OrvoEchoTelemetryRecord& record, const QUuid& identityEpoch,
                             const QDateTime& now);
    void attemptResolveReadyIdentityEpoch(int attempt, int attemptLimit, std::chrono::milliseconds retryDelay,
                                          EpochCompletion completion);
    void rewriteIdentityFence(State state, int maxAttemptCount, std::chrono::milliseconds retryDelay,
                              std::function<bool()> shouldProceed, EpochCompletion completion);
    void attemptIdentityFenceRewrite(State state, int attempt, int attemptLimit,
                                     std::chrono::milliseconds retryDelay,
                                     std::function<bool()> shouldProceed, EpochCompletion completion);
    // Runs `work` with this store on the io queue later, or `gone` when the store no longer exists.
    void submit(std::function<void(OrvoEchoTelemetryStore&)> work, std::function<void()> gone = {});
    void submitAfter(std::chrono::milliseconds delay, std::function<void(OrvoEchoTelemetryStore&)> work,
                     std::function<void()> gone);
    void recordPendingDrop(OrvoEchoTelemetryDropReason reason);
    void publish(const QUuid& epoch);
    void setProducerEpoch(std::optional<QUuid> epoch);

    const std::optional<OrvoEchoTelemetryQueueFile> m_file; // nothing without a container
    const std::function<QDateTime()> m_clock;
    const Delay m_delay;

    std::mutex m_producerEpochLock;
    std::optional<QUuid> m_producerIdentityEpoch; // guarded by m_producerEpochLock

    // Io queue only.
    std::map<OrvoEchoTelemetryDropReason, OrvoEchoTelemetryDropSummary> m_pendingDrops;
    std::optional<QUuid> m_observedIdentityEpoch;

    CommonKit::SerialQueue m_ioQueue; // last: joined first, while the rest is still there
};

} // namespace TessimarCore
