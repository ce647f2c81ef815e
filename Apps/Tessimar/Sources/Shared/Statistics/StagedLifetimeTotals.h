#pragma once

#include <CommonKit/TaskLauncher.h>
#include <Shared/Statistics/IOSLifetimeStagingHandles.h>
#include <Shared/Statistics/LifetimePreparation.h>
#include <Shared/Statistics/StatsServiceConfiguration.h>

#include <QObject>
#include <QPointer>
#include <QUuid>

#include <memory>
#include <optional>

namespace OrvoKeyboard {

class LifetimeStatsPolicy;
class LifetimeStatsStore;
class ModelContext;
struct LifetimeStatsSnapshot;
struct ReviewLifetimeSnapshotV2;

// The statistics service's staged lifetime policy (`stagedIOS`), which no desktop program selects: the
// review record and the figures frozen from it are staged in rows of their own, the history is scanned
// off the main thread and a baseline totals row is committed only when neither this program nor the
// other changed the counters meanwhile; later changes are folded in batches into an accumulator, which
// is merged into the totals once nothing is pending. Owns the staged state, the fold task and its token;
// the service's preparation runs the baseline with its bounded retries.
//
// Every step that writes the totals row or the pending changes (the baseline's commit with its last
// check, each fold step) holds the statistics lock on a worker thread, as the helper's commits do.
class StagedLifetimeTotals : public QObject {
    Q_OBJECT
    Q_PROPERTY(
        bool iosLifetimeBaselineExists READ iosLifetimeBaselineExists NOTIFY iosLifetimeBaselineExistsChanged)
    Q_PROPERTY(bool iosLifetimeHistoryImportReady READ iosLifetimeHistoryImportReady NOTIFY
                   iosLifetimeHistoryImportReadyChanged)
    Q_PROPERTY(qint64 iosLifetimeMutationGeneration READ iosLifetimeMutationGeneration NOTIFY
                   iosLifetimeMutationGenerationChanged)
    Q_PROPERTY(qint64 iosLifetimeFoldRequestGeneration READ iosLifetimeFoldRequestGeneration NOTIFY
                   iosLifetimeFoldRequestGenerationChanged)
    Q_PROPERTY(bool iosLifetimeFoldNeedsRecovery READ iosLifetimeFoldNeedsRecovery NOTIFY
                   iosLifetimeFoldNeedsRecoveryChanged)

public:
    // What the part needs of its statistics service.
    class Host {
    public:
        virtual const LifetimeStatsPolicy& lifetimePolicy() const = 0;
        // The program's main context, where the staging handles live; null before configuration.
        virtual const std::shared_ptr<ModelContext>& stagingContext() const = 0;
        virtual bool isLifetimeStatsReady() const = 0;
        virtual bool isPreparingLifetime() const = 0;
        virtual void startLifetimePreparation(LifetimePreparation preparation) = 0;
        virtual void applyLifetimeSnapshot(const LifetimeStatsSnapshot& snapshot) = 0;
        virtual void markLifetimeStatsReady() = 0;
        virtual void announceStatsChange() = 0;
        virtual void persistReviewMirror(const ReviewLifetimeSnapshotV2& review) = 0;

    protected:
        ~Host() = default;
    };

    // Pending changes folded per step.
    static constexpr qint64 iosLifetimeFoldBatchLimit = 64;

    StagedLifetimeTotals(Host& host, const StatsServiceConfiguration& configuration,
                         QObject* parent = nullptr);
    ~StagedLifetimeTotals() override;

    // A new configuration: every member back to its start, the fold task cancelled; `historyImportReady`
    // allows the baseline and the folds.
    void reset(bool historyImportReady);
    // Configuration with `stagedIOS`: the staged rows, then the stored totals published (and their fold
    // scheduled when changes are left over) or the baseline started. A failure is logged.
    void initialize(const std::shared_ptr<LifetimeStatsStore>& store);

    // After a refresh or a preparation: the baseline when there is none, a fold when one is needed.
    void resumeIOSLifetimePreparationIfNeeded();
    // The baseline through the service's preparation, unless one runs, the import is not ready, the totals
    // are ready already, or there is no context or no staging.
    void startIOSLifetimePreparation(std::shared_ptr<LifetimeStatsStore> store);
    // A fold of the pending changes; while one runs it only counts the request, and the fold runs again
    // for it.
    void scheduleIOSLifetimeFold();
    // The staging handles held, or the staged rows set up in a context of their own and their handles
    // loaded in `modelContext`, published and mirrored. Throws LifetimeStatsStoreError and ModelStoreError.
    IOSLifetimeStagingHandles ensureIOSStagingHandles(LifetimeStatsStore& store, ModelContext& modelContext);
    // Raises the staged review record to the review evidence in the shared settings, saves it in the main
    // context and mirrors it; nothing under another policy. Throws LifetimeStatsStoreError
    // (migrationNotPrepared without a context) and ModelStoreError after rolling the context back.
    void mergeLegacyReviewEvidenceIntoIOSStaging();

    const std::optional<IOSLifetimeStagingHandles>& iosLifetimeStagingHandles() const {
        return m_iosLifetimeStagingHandles;
    }
    bool iosLifetimeBaselineExists() const { return m_iosLifetimeBaselineExists; }
    bool iosLifetimeHistoryImportReady() const { return m_iosLifetimeHistoryImportReady; }
    qint64 iosLifetimeMutationGeneration() const { return m_iosLifetimeMutationGeneration; }
    qint64 iosLifetimeFoldRequestGeneration() const { return m_iosLifetimeFoldRequestGeneration; }
    bool iosLifetimeFoldNeedsRecovery() const { return m_iosLifetimeFoldNeedsRecovery; }
    // The running fold; an empty handle when none runs.
    CommonKit::TaskHandle iosLifetimeFoldTask() const { return m_iosLifetimeFoldTask; }

Q_SIGNALS:
    void iosLifetimeStagingHandlesChanged();
    void iosLifetimeBaselineExistsChanged();
    void iosLifetimeHistoryImportReadyChanged();
    void iosLifetimeMutationGenerationChanged();
    void iosLifetimeFoldRequestGenerationChanged();
    void iosLifetimeFoldNeedsRecoveryChanged();

private:
    // The staged policy's store, or null under another policy.
    std::shared_ptr<LifetimeStatsStore> stagedStore() const;
    void setStagingHandles(std::optional<IOSLifetimeStagingHandles> handles);
    // The committed baseline: the seed and the accumulator are gone.
    void baselineCommitted();

    static QCoro::Task<LifetimeStatsSnapshot> commitBaseline(QPointer<StagedLifetimeTotals> self,
                                                             std::shared_ptr<LifetimeStatsStore> store,
                                                             CommonKit::CancellationToken cancellation);
    static QCoro::Task<> fold(QPointer<StagedLifetimeTotals> self, QUuid token,
                              std::shared_ptr<LifetimeStatsStore> store,
                              CommonKit::CancellationToken cancellation);

    Host& m_host;
    std::shared_ptr<CommonSettings::UserDefaults> m_defaults;
    std::optional<QString> m_lockURL;
    QList<std::chrono::milliseconds> m_iosLifetimeFoldRetryDelays;
    StatsServiceConfiguration::Sleep m_sleep;
    std::function<QCoro::Task<>()> m_afterAggregation;
    std::function<QCoro::Task<>()> m_afterFoldStep;

    std::optional<IOSLifetimeStagingHandles> m_iosLifetimeStagingHandles;
    bool m_iosLifetimeBaselineExists = false;
    bool m_iosLifetimeHistoryImportReady = false;
    qint64 m_iosLifetimeMutationGeneration = 0;
    qint64 m_iosLifetimeFoldRequestGeneration = 0;
    bool m_iosLifetimeFoldNeedsRecovery = false;
    CommonKit::TaskHandle m_iosLifetimeFoldTask;
    std::optional<QUuid> m_iosLifetimeFoldToken;
};

} // namespace OrvoKeyboard
