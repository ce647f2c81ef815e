#pragma once

#include <CommonKit/CancellationToken.h>
#include <CommonKit/TaskLauncher.h>
#include <CommonSettings/UserDefaults.h>
#include <Shared/Persistence/FetchDescriptor.h>
#include <Shared/Services/HistoryDeletionService.h>
#include <Shared/Statistics/FormattedTime.h>
#include <Shared/Statistics/LifetimeStatsPolicy.h>
#include <Shared/Statistics/LifetimeStatsSnapshot.h>
#include <Shared/Statistics/OrvoEchoUsageMaintenance.h>
#include <Shared/Statistics/ReviewLifetimeSeedEligibility.h>
#include <Shared/Statistics/StagedLifetimeTotals.h>
#include <Shared/Statistics/StatsAggregates.h>
#include <Shared/Statistics/StatsBackgroundMaintenance.h>
#include <Shared/Statistics/StatsServiceConfiguration.h>

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QUuid>
#include <QVariantMap>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace OrvoKeyboard {

class InterProcessChannel;
class LifetimeStatsStore;
class ModelContainer;
class ModelContext;
struct SharedStatsCounters;
struct TranscriptionRecord;

// The main program's usage statistics. It mirrors the counters both programs keep in the shared settings
// and the lifetime totals of the store (which deleting history never lowers) into properties that notify
// only on a real change, keeps the newest counted record, repairs what older versions stored, and deletes
// history without losing a count. Every change of the shared counters and the lifetime rows happens under
// the statistics lock (SharedStatsMutationCoordinator), against the helper's commits.
//
// The service and its tasks live on the main thread. Tasks start through CommonKit::launch, hold the
// service by QPointer and compare their token after every co_await; heavy work (the preparation, the
// clamp and the aggregation, the deletion's fetches and locked step) runs on worker threads with contexts
// of their own. Waits between attempts go through the injected Sleep, so tests run on their own clock.
// Three parts own state of their own: the background maintenance (StatsBackgroundMaintenance), the echo
// assistant's usage (OrvoEchoUsageMaintenance) and the staged lifetime policy, which no desktop program
// selects (StagedLifetimeTotals).
class StatsService : public QObject,
                     private StagedLifetimeTotals::Host,
                     private StatsBackgroundMaintenance::Host,
                     private OrvoEchoUsageMaintenance::Host {
    Q_OBJECT
    Q_PROPERTY(double totalRecordingTime READ totalRecordingTime NOTIFY totalRecordingTimeChanged)
    Q_PROPERTY(qint64 totalWordCount READ totalWordCount NOTIFY totalWordCountChanged)
    Q_PROPERTY(qint64 totalTranscriptions READ totalTranscriptions NOTIFY totalTranscriptionsChanged)
    Q_PROPERTY(qint64 timeSavedMinutes READ timeSavedMinutes NOTIFY timeSavedMinutesChanged)
    Q_PROPERTY(double dictationRecordingTime READ dictationRecordingTime NOTIFY dictationRecordingTimeChanged)
    Q_PROPERTY(qint64 dictationWordCount READ dictationWordCount NOTIFY dictationWordCountChanged)
    Q_PROPERTY(
        qint64 dictationTranscriptions READ dictationTranscriptions NOTIFY dictationTranscriptionsChanged)
    Q_PROPERTY(qint64 dictationTimeSavedMinutes READ dictationTimeSavedMinutes NOTIFY
                   dictationTimeSavedMinutesChanged)
    Q_PROPERTY(qint64 orvoEchoReplyCount READ orvoEchoReplyCount NOTIFY orvoEchoReplyCountChanged)
    Q_PROPERTY(qint64 orvoEchoReplyWordCount READ orvoEchoReplyWordCount NOTIFY orvoEchoReplyWordCountChanged)
    Q_PROPERTY(double lifetimeTotalRecordingTime READ lifetimeTotalRecordingTime NOTIFY
                   lifetimeTotalRecordingTimeChanged)
    Q_PROPERTY(qint64 lifetimeTotalWordCount READ lifetimeTotalWordCount NOTIFY lifetimeTotalWordCountChanged)
    Q_PROPERTY(qint64 lifetimeTotalTranscriptions READ lifetimeTotalTranscriptions NOTIFY
                   lifetimeTotalTranscriptionsChanged)
    Q_PROPERTY(
        qint64 lifetimeTimeSavedMinutes READ lifetimeTimeSavedMinutes NOTIFY lifetimeTimeSavedMinutesChanged)
    Q_PROPERTY(double lifetimeDictationRecordingTime READ lifetimeDictationRecordingTime NOTIFY
                   lifetimeDictationRecordingTimeChanged)
    Q_PROPERTY(qint64 lifetimeDictationWordCount READ lifetimeDictationWordCount NOTIFY
                   lifetimeDictationWordCountChanged)
    Q_PROPERTY(qint64 lifetimeDictationTranscriptions READ lifetimeDictationTranscriptions NOTIFY
                   lifetimeDictationTranscriptionsChanged)
    Q_PROPERTY(qint64 lifetimeDictationTimeSavedMinutes READ lifetimeDictationTimeSavedMinutes NOTIFY
                   lifetimeDictationTimeSavedMinutesChanged)
    // The newest counted record for QML: "id", "createdAt", "text", "wordCount" and "duration"; empty
    // when there is none.
    Q_PROPERTY(QVariantMap latestRecord READ latestRecordForDisplay NOTIFY latestRecordChanged)
    Q_PROPERTY(bool isConfigured READ isConfigured NOTIFY isConfiguredChanged)
    Q_PROPERTY(bool isLifetimeStatsReady READ isLifetimeStatsReady NOTIFY isLifetimeStatsReadyChanged)
    Q_PROPERTY(OrvoKeyboard::StagedLifetimeTotals* stagedLifetime READ stagedLifetime CONSTANT)
    Q_PROPERTY(OrvoKeyboard::OrvoEchoUsageMaintenance* orvoEchoUsage READ orvoEchoUsage CONSTANT)

public:
    using Configuration = StatsServiceConfiguration;
    using Sleep = Configuration::Sleep;
    using Now = Configuration::Now;

    // The one instance: the shared suite, the standard settings, "<base>.statsChanged", the default lock,
    // delays of 1, 3 and 10 s and fold delays of 30, 60 and 300 s.
    static StatsService& shared();

    // Loads the counters at once, so they show before configuration.
    explicit StatsService(Configuration configuration, QObject* parent = nullptr);
    ~StatsService() override;

    // Whether the shared suite holds usage counters above zero, so that an empty personal store means
    // lost history. Used by both programs' store recovery; no side effects.
    static bool sharedDefaultsContainCurrentUsageStats();

    // Where ".statsChanged" goes to the helper, with "mainApp" as its object. Without one nothing is
    // announced.
    void setAnnouncementChannel(InterProcessChannel* channel);

    // Attaches the main context and the lifetime policy, runs the one-time migrations and starts the
    // lifetime preparation and the background maintenance they call for. The program calls it once.
    void configure(std::shared_ptr<ModelContext> modelContext, LifetimeStatsPolicy lifetimePolicy,
                   bool startLifetimePreparation);

    // After the other program may have changed something: reloads the counters, folds the pending
    // lifetime changes and refreshes the newest record. Stops a recalculation under way from committing.
    void refreshFromDefaults();

    // Reads the newest record without a status again, in a context of its own.
    void refreshRecords();

    // Deletes the records `descriptor` selects in `container`, their recordings and debug artifacts, and
    // lowers the counters by what they contributed, in one statistics transaction. With `enabled` the
    // lifetime totals must be prepared first (LifetimeStatsStoreError::migrationNotPrepared otherwise,
    // before anything is touched). Throws the store's, the lock's and the preparation's errors.
    QCoro::Task<HistoryDeletionService::DeletionSummary>
    deleteRecords(FetchDescriptor<TranscriptionRecord> descriptor, std::shared_ptr<ModelContainer> container);
    // True when exactly this record was deleted; errors and held-back records are logged.
    QCoro::Task<bool> deleteRecord(QUuid recordID);
    // Every record; none without a model context or after an error (logged).
    QCoro::Task<std::optional<HistoryDeletionService::DeletionSummary>> clearAllHistory();

    // The lifetime totals to keep before history is deleted: verified under the lock with `enabled`
    // (migrationNotPrepared while the row is missing), the published ones with `stagedIOS`
    // (historyDeletionNotReady before the baseline), zeros with `disabled`.
    QCoro::Task<LifetimeStatsSnapshot> ensureLifetimeReady();

    // Handles of the running preparation and maintenance; empty handles when none runs. The retention
    // clean-up waits for them.
    CommonKit::TaskHandle lifetimePreparationTask() const { return m_lifetimePreparationTask; }
    CommonKit::TaskHandle maintenanceTask() const { return m_maintenance->maintenanceTask(); }

    // Raised by every refresh and deletion; a recalculation that began under an older value commits
    // nothing.
    qint64 statsMutationGeneration() const { return m_statsMutationGeneration->load(); }

    double totalRecordingTime() const { return m_totalRecordingTime; }
    qint64 totalWordCount() const { return m_totalWordCount; }
    qint64 totalTranscriptions() const { return m_totalTranscriptions; }
    qint64 timeSavedMinutes() const { return m_timeSavedMinutes; }
    double dictationRecordingTime() const { return m_dictationRecordingTime; }
    qint64 dictationWordCount() const { return m_dictationWordCount; }
    qint64 dictationTranscriptions() const { return m_dictationTranscriptions; }
    qint64 dictationTimeSavedMinutes() const { return m_dictationTimeSavedMinutes; }
    qint64 orvoEchoReplyCount() const { return m_orvoEchoReplyCount; }
    qint64 orvoEchoReplyWordCount() const { return m_orvoEchoReplyWordCount; }
    double lifetimeTotalRecordingTime() const { return m_lifetimeTotalRecordingTime; }
    qint64 lifetimeTotalWordCount() const { return m_lifetimeTotalWordCount; }
    qint64 lifetimeTotalTranscriptions() const { return m_lifetimeTotalTranscriptions; }
    qint64 lifetimeTimeSavedMinutes() const { return m_lifetimeTimeSavedMinutes; }
    double lifetimeDictationRecordingTime() const { return m_lifetimeDictationRecordingTime; }
    qint64 lifetimeDictationWordCount() const { return m_lifetimeDictationWordCount; }
    qint64 lifetimeDictationTranscriptions() const { return m_lifetimeDictationTranscriptions; }
    qint64 lifetimeDictationTimeSavedMinutes() const { return m_lifetimeDictationTimeSavedMinutes; }
    const std::shared_ptr<TranscriptionRecord>& latestRecord() const { return m_latestRecord; }
    QVariantMap latestRecordForDisplay() const;
    bool isConfigured() const { return m_isConfigured; }
    bool isLifetimeStatsReady() const override { return m_isLifetimeStatsReady; }
    const LifetimeStatsPolicy& lifetimePolicy() const override { return m_lifetimePolicy; }
    StagedLifetimeTotals* stagedLifetime() const { return m_staged.get(); }
    OrvoEchoUsageMaintenance* orvoEchoUsage() const { return m_orvoEchoUsage.get(); }

    // The lifetime dictation words per minute of dictation time, then the "common.unit.wpm" unit; 0
    // while there is no dictation time.
    FormattedTime formattedLifetimeDictationSpeechRateStructured() const;

    // Seeds the review evidence from the counters once, and moves the legacy review flag.
    void migrateReviewFlagIfNeeded(std::optional<ReviewLifetimeSeedEligibility> seedEligibility) override;

Q_SIGNALS:
    void totalRecordingTimeChanged();
    void totalWordCountChanged();
    void totalTranscriptionsChanged();
    void timeSavedMinutesChanged();
    void dictationRecordingTimeChanged();
    void dictationWordCountChanged();
    void dictationTranscriptionsChanged();
    void dictationTimeSavedMinutesChanged();
    void orvoEchoReplyCountChanged();
    void orvoEchoReplyWordCountChanged();
    void lifetimeTotalRecordingTimeChanged();
    void lifetimeTotalWordCountChanged();
    void lifetimeTotalTranscriptionsChanged();
    void lifetimeTimeSavedMinutesChanged();
    void lifetimeDictationRecordingTimeChanged();
    void lifetimeDictationWordCountChanged();
    void lifetimeDictationTranscriptionsChanged();
    void lifetimeDictationTimeSavedMinutesChanged();
    void latestRecordChanged();
    void isConfiguredChanged();
    void isLifetimeStatsReadyChanged();

private:
    void loadFromDefaults();
    void applyComputedAggregates(const StatsAggregates& aggregates);
    void publishCounters(const SharedStatsCounters& counters);
    void showOrvoEchoUsage(qint64 replyCount, qint64 replyWordCount) override;
    void applyLifetimeSnapshot(const LifetimeStatsSnapshot& snapshot) override;
    void markLifetimeStatsReady() override;
    // Posts ".statsChanged" to the helper with "mainApp".
    void announceStatsChange() override;
    // The review record as JSON under "review.lifetimeSnapshot.v2", and its count, time and words under
    // the three review keys, in one write.
    void persistReviewMirror(const ReviewLifetimeSnapshotV2& review) override;
    const std::shared_ptr<ModelContext>& stagingContext() const override { return m_modelContext; }
    bool isPreparingLifetime() const override { return m_lifetimePreparationToken.has_value(); }

    ReviewLifetimeSeedEligibility captureReviewSeedEligibility() const;

    void startLifetimePreparation(std::shared_ptr<LifetimeStatsStore> store);
    // Runs `preparation` with the bounded retries, unless one runs: then a reload is pending.
    void startLifetimePreparation(LifetimePreparation preparation) override;
    void finishLifetimePreparation(const QUuid& token);
    void reloadLifetimeStats();
    static QCoro::Task<> prepareLifetime(QPointer<StatsService> self, QUuid token,
                                         QList<std::chrono::milliseconds> delays,
                                         LifetimePreparation preparation, Sleep sleep,
                                         CommonKit::CancellationToken cancellation);
    static QCoro::Task<> foldLifetime(QPointer<StatsService> self, quint64 reload,
                                      std::shared_ptr<LifetimeStatsStore> store,
                                      std::optional<QString> lockURL);
    // Waits while a lifetime preparation runs, one started meanwhile included.
    static QCoro::Task<> waitForLifetimePreparation(QPointer<StatsService> self);
    QCoro::Task<> lifetimePreparationFinished() override;
    // Publishes and announces recalculated counters, and reads the newest record again.
    void recalculationCommitted(const StatsAggregates& aggregates) override;

    // Assigns and notifies only on a real change; a NaN is always a change.
    template <typename T>
    void assign(T& member, T value, void (StatsService::*changed)());

    Configuration m_configuration;
    QPointer<InterProcessChannel> m_channel;

    double m_totalRecordingTime = 0;
    qint64 m_totalWordCount = 0;
    qint64 m_totalTranscriptions = 0;
    qint64 m_timeSavedMinutes = 0;
    double m_dictationRecordingTime = 0;
    qint64 m_dictationWordCount = 0;
    qint64 m_dictationTranscriptions = 0;
    qint64 m_dictationTimeSavedMinutes = 0;
    qint64 m_orvoEchoReplyCount = 0;
    qint64 m_orvoEchoReplyWordCount = 0;
    double m_lifetimeTotalRecordingTime = 0;
    qint64 m_lifetimeTotalWordCount = 0;
    qint64 m_lifetimeTotalTranscriptions = 0;
    qint64 m_lifetimeTimeSavedMinutes = 0;
    double m_lifetimeDictationRecordingTime = 0;
    qint64 m_lifetimeDictationWordCount = 0;
    qint64 m_lifetimeDictationTranscriptions = 0;
    qint64 m_lifetimeDictationTimeSavedMinutes = 0;
    std::shared_ptr<TranscriptionRecord> m_latestRecord;
    bool m_isConfigured = false;
    bool m_isLifetimeStatsReady = false;

    std::shared_ptr<ModelContext> m_modelContext;
    // Owns m_latestRecord; replaced by every refresh so the published record stays valid.
    std::shared_ptr<ModelContext> m_latestRecordContext;

    LifetimeStatsPolicy m_lifetimePolicy = LifetimeStatsPolicy::disabled();
    CommonKit::TaskHandle m_lifetimePreparationTask;
    std::optional<QUuid> m_lifetimePreparationToken;
    bool m_lifetimeReloadPendingAfterPreparation = false;
    quint64 m_lifetimeReloadGeneration = 0;
    // Read under the statistics lock by the recalculation's commit on a worker thread.
    std::shared_ptr<std::atomic<qint64>> m_statsMutationGeneration = std::make_shared<std::atomic<qint64>>(0);
    std::unique_ptr<StagedLifetimeTotals> m_staged;
    std::unique_ptr<StatsBackgroundMaintenance> m_maintenance;
    std::unique_ptr<OrvoEchoUsageMaintenance> m_orvoEchoUsage;
};

} // namespace OrvoKeyboard
