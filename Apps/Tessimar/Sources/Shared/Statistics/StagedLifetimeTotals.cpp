#include <CommonKit/AssignOnChange.h>
#include <CommonKit/EventLoopResume.h>
#include <CommonKit/LogKit.h>
#include <CommonKit/WorkerThread.h>
#include <Shared/Models/LifetimeStatsState.h>
#include <Shared/Persistence/ModelContext.h>
#include <Shared/Statistics/IOSLifetimeFoldActor.h>
#include <Shared/Statistics/LifetimeStatsPolicy.h>
#include <Shared/Statistics/LifetimeStatsReviewEvidence.h>
#include <Shared/Statistics/LifetimeStatsStore.h>
#include <Shared/Statistics/LifetimeStatsStoreError.h>
#include <Shared/Statistics/SharedStatsAggregateFingerprint.h>
#include <Shared/Statistics/SharedStatsMutationCoordinator.h>
#include <Shared/Statistics/StagedLifetimeTotals.h>
#include <Shared/Statistics/StatsAggregates.h>

#include <algorithm>
#include <cmath>
#include <coroutine>

namespace OrvoKeyboard {

namespace {

const CommonKit::LogCategory stagedLifetimeTotalsLog{QStringLiteral("Stats")};

QString describeStagingError(const std::exception& error) {
    return QString::fromUtf8(error.what());
}

// Lets other work on the main thread run between two fold steps.
struct NextTurn {
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> handle) const { CommonKit::resumeOnNextTurn(handle); }
    void await_resume() const noexcept {}
};

} // namespace

StagedLifetimeTotals::StagedLifetimeTotals(Host& host, const StatsServiceConfiguration& configuration,
                                           QObject* parent)
    : QObject(parent)
    , m_host(host)
    , m_defaults(configuration.defaults)
    , m_lockURL(configuration.statsLockURL)
    , m_iosLifetimeFoldRetryDelays(configuration.iosLifetimeFoldRetryDelays)
    , m_sleep(configuration.sleep)
    , m_afterAggregation(configuration.afterAggregation)
    , m_afterFoldStep(configuration.afterIOSFoldStep) {}

StagedLifetimeTotals::~StagedLifetimeTotals() {
    m_iosLifetimeFoldTask.cancel();
}

void StagedLifetimeTotals::reset(bool historyImportReady) {
    setStagingHandles(std::nullopt);
    CommonKit::assignOnChange(this, m_iosLifetimeBaselineExists, false,
                              &StagedLifetimeTotals::iosLifetimeBaselineExistsChanged);
    CommonKit::assignOnChange(this, m_iosLifetimeHistoryImportReady, historyImportReady,
                              &StagedLifetimeTotals::iosLifetimeHistoryImportReadyChanged);
    CommonKit::assignOnChange(this, m_iosLifetimeMutationGeneration, qint64(0),
                              &StagedLifetimeTotals::iosLifetimeMutationGenerationChanged);
    CommonKit::assignOnChange(this, m_iosLifetimeFoldRequestGeneration, qint64(0),
                              &StagedLifetimeTotals::iosLifetimeFoldRequestGenerationChanged);
    CommonKit::assignOnChange(this, m_iosLifetimeFoldNeedsRecovery, false,
                              &StagedLifetimeTotals::iosLifetimeFoldNeedsRecoveryChanged);
    m_iosLifetimeFoldTask.cancel();
    m_iosLifetimeFoldTask = {};
    m_iosLifetimeFoldToken.reset();
}

std::shared_ptr<LifetimeStatsStore> StagedLifetimeTotals::stagedStore() const {
    const LifetimeStatsPolicy& policy = m_host.lifetimePolicy();
    return policy.kind() == LifetimeStatsPolicy::Kind::stagedIOS ? policy.sharedStore() : nullptr;
}

void StagedLifetimeTotals::setStagingHandles(std::optional<IOSLifetimeStagingHandles> handles) {
    if (!handles && !m_iosLifetimeStagingHandles)
        return;
    m_iosLifetimeStagingHandles = std::move(handles);
    Q_EMIT iosLifetimeStagingHandlesChanged();
}

void StagedLifetimeTotals::initialize(const std::shared_ptr<LifetimeStatsStore>& store) {
    try {
        if (m_host.stagingContext())
            ensureIOSStagingHandles(*store, *m_host.stagingContext());
    } catch (const std::exception& error) {
        CommonKit::logError(QStringLiteral("Failed to initialize iOS lifetime staging: ") +
                                describeStagingError(error),
                            stagedLifetimeTotalsLog);
        return;
    }
    if (!m_iosLifetimeBaselineExists)
        startIOSLifetimePreparation(store);
}

void StagedLifetimeTotals::resumeIOSLifetimePreparationIfNeeded() {
    const std::shared_ptr<LifetimeStatsStore> store = stagedStore();
    if (!m_iosLifetimeHistoryImportReady || !store)
        return;
    if (!m_iosLifetimeStagingHandles && m_host.stagingContext()) {
        try {
            ensureIOSStagingHandles(*store, *m_host.stagingContext());
        } catch (const std::exception& error) {
            CommonKit::logError(QStringLiteral("Failed to recover iOS lifetime staging: ") +
                                    describeStagingError(error),
                                stagedLifetimeTotalsLog);
            return;
        }
    }
    if (!m_iosLifetimeBaselineExists) {
        startIOSLifetimePreparation(store);
        return;
    }
    if (m_iosLifetimeFoldNeedsRecovery || !m_host.isLifetimeStatsReady())
        scheduleIOSLifetimeFold();
}

void StagedLifetimeTotals::startIOSLifetimePreparation(std::shared_ptr<LifetimeStatsStore> store) {
    if (m_host.isPreparingLifetime() || !m_iosLifetimeHistoryImportReady || m_host.isLifetimeStatsReady() ||
        !m_host.stagingContext() || !m_iosLifetimeStagingHandles)
        return;
    const QPointer<StagedLifetimeTotals> self(this);
    m_host.startLifetimePreparation({
        .attempt =
            [self, store = std::move(store)](CommonKit::CancellationToken cancellation) {
                return commitBaseline(self, store, std::move(cancellation));
            },
        .committed =
            [self] {
                if (self)
                    self->baselineCommitted();
            },
        .failureLine = QStringLiteral("iOS lifetime baseline failed after bounded retries: "),
    });
}

QCoro::Task<LifetimeStatsSnapshot>
StagedLifetimeTotals::commitBaseline(QPointer<StagedLifetimeTotals> self,
                                     std::shared_ptr<LifetimeStatsStore> store,
                                     CommonKit::CancellationToken cancellation) {
    if (!self)
        throw CommonKit::CancelledError();
    const qint64 generation = self->m_iosLifetimeMutationGeneration;
    const std::shared_ptr<CommonSettings::UserDefaults> defaults = self->m_defaults;
    const std::optional<QString> lockURL = self->m_lockURL;
    const std::function<QCoro::Task<>()> afterAggregation = self->m_afterAggregation;
    defaults->synchronize();
    const SharedStatsAggregateFingerprint fingerprint(*defaults);
    const StatsAggregates history = co_await store->scanIOSHistory();
    if (afterAggregation)
        co_await afterAggregation();
    if (!self || cancellation.isCancelled())
        throw CommonKit::CancelledError();
    if (self->m_iosLifetimeMutationGeneration != generation)
        throw LifetimeStatsStoreError(LifetimeStatsStoreError::Code::baselineChanged);
    // The last check and the commit hold the lock together, so no commit of the other program falls
    // between them unseen by the scan.
    co_return co_await CommonKit::onWorkerThread([defaults, lockURL, fingerprint, history, store] {
        return SharedStatsMutationCoordinator::performThrowing(*defaults, lockURL, [&] {
            if (!(SharedStatsAggregateFingerprint(*defaults) == fingerprint))
                throw LifetimeStatsStoreError(LifetimeStatsStoreError::Code::baselineChanged);
            ModelContext context(store->container());
            return store->commitIOSBaseline(history, context);
        });
    });
}

void StagedLifetimeTotals::baselineCommitted() {
    if (m_iosLifetimeStagingHandles) {
        IOSLifetimeStagingHandles handles = *m_iosLifetimeStagingHandles;
        handles.seed.reset();
        handles.prebaselineAccumulator.reset();
        setStagingHandles(std::move(handles));
    }
    CommonKit::assignOnChange(this, m_iosLifetimeBaselineExists, true,
                              &StagedLifetimeTotals::iosLifetimeBaselineExistsChanged);
    CommonKit::assignOnChange(this, m_iosLifetimeFoldNeedsRecovery, false,
                              &StagedLifetimeTotals::iosLifetimeFoldNeedsRecoveryChanged);
}

void StagedLifetimeTotals::scheduleIOSLifetimeFold() {
    const std::shared_ptr<LifetimeStatsStore> store = stagedStore();
    if (!m_iosLifetimeHistoryImportReady || !store)
        return;
    CommonKit::assignOnChange(this, m_iosLifetimeFoldNeedsRecovery, true,
                              &StagedLifetimeTotals::iosLifetimeFoldNeedsRecoveryChanged);
    ++m_iosLifetimeFoldRequestGeneration;
    Q_EMIT iosLifetimeFoldRequestGenerationChanged();
    if (m_iosLifetimeFoldToken)
        return;
    const QUuid token = QUuid::createUuid();
    m_iosLifetimeFoldToken = token;
    m_iosLifetimeFoldTask = CommonKit::launch(this, [self = QPointer<StagedLifetimeTotals>(this), token,
                                                     store](CommonKit::CancellationToken cancellation) {
        return fold(self, token, store, std::move(cancellation));
    });
}

QCoro::Task<> StagedLifetimeTotals::fold(QPointer<StagedLifetimeTotals> self, QUuid token,
                                         std::shared_ptr<LifetimeStatsStore> store,
                                         CommonKit::CancellationToken cancellation) {
    if (!self)
        co_return;
    const QList<std::chrono::milliseconds> delays = self->m_iosLifetimeFoldRetryDelays;
    const StatsServiceConfiguration::Sleep sleep = self->m_sleep;
    const std::function<QCoro::Task<>()> afterStep = self->m_afterFoldStep;
    const std::optional<QString> lockURL = self->m_lockURL;
    const auto current = [&] {
        return self && self->m_iosLifetimeFoldToken == token && !cancellation.isCancelled();
    };
    qsizetype retry = 0;
    for (;;) {
        const qint64 requested = self->m_iosLifetimeFoldRequestGeneration;
        std::optional<IOSLifetimeFoldStep> step;
        QString failure;
        try {
            step = co_await CommonKit::onWorkerThread([store, lockURL] {
                return SharedStatsMutationCoordinator::performFileLocked(lockURL, [&store] {
                    return IOSLifetimeFoldActor(store->container()).advance(iosLifetimeFoldBatchLimit, false);
                });
            });
        } catch (const CommonKit::CancelledError&) {
            co_return;
        } catch (const std::exception& error) {
            failure = describeStagingError(error);
        }
        if (afterStep)
            co_await afterStep();
        if (!current())
            co_return;
        if (!step) {
            if (retry < delays.size()) {
                CommonKit::logError(QStringLiteral("iOS lifetime fold retry %1: ").arg(retry + 1) + failure,
                                    stagedLifetimeTotalsLog);
                try {
                    co_await sleep(delays[retry], cancellation);
                } catch (const CommonKit::CancelledError&) {
                    // The checks below end a cancelled fold.
                }
                ++retry;
                if (!current())
                    co_return;
                continue;
            }
            CommonKit::logError(QStringLiteral("iOS lifetime fold stopped after bounded retries: ") + failure,
                                stagedLifetimeTotalsLog);
            self->m_iosLifetimeFoldTask = {};
            self->m_iosLifetimeFoldToken.reset();
            if (self->m_iosLifetimeFoldRequestGeneration != requested)
                self->scheduleIOSLifetimeFold();
            co_return;
        }
        retry = 0;
        if (step->kind == IOSLifetimeFoldStep::Kind::batchFolded) {
            co_await NextTurn{};
            if (!current())
                co_return;
            continue;
        }
        self->m_host.applyLifetimeSnapshot(step->snapshot);
        if (self->m_iosLifetimeFoldRequestGeneration != requested)
            continue;
        CommonKit::assignOnChange(self.data(), self->m_iosLifetimeFoldNeedsRecovery, false,
                                  &StagedLifetimeTotals::iosLifetimeFoldNeedsRecoveryChanged);
        self->m_host.markLifetimeStatsReady();
        self->m_iosLifetimeFoldTask = {};
        self->m_iosLifetimeFoldToken.reset();
        self->m_host.announceStatsChange();
        co_return;
    }
}

IOSLifetimeStagingHandles StagedLifetimeTotals::ensureIOSStagingHandles(LifetimeStatsStore& store,
                                                                        ModelContext& modelContext) {
    if (m_iosLifetimeStagingHandles)
        return *m_iosLifetimeStagingHandles;
    IOSLifetimeStartupState startup;
    {
        ModelContext staging(store.container());
        startup = store.initializeIOSStaging(staging);
    }
    const IOSLifetimeStagingHandles handles = store.loadIOSStagingHandles(modelContext);
    setStagingHandles(handles);
    m_host.persistReviewMirror(handles.review->reviewLifetimeSnapshot());
    if (startup.singletonSnapshot) {
        CommonKit::assignOnChange(this, m_iosLifetimeBaselineExists, true,
                                  &StagedLifetimeTotals::iosLifetimeBaselineExistsChanged);
        m_host.applyLifetimeSnapshot(*startup.singletonSnapshot);
        if (startup.requiresFoldRecovery) {
            CommonKit::assignOnChange(this, m_iosLifetimeFoldNeedsRecovery, true,
                                      &StagedLifetimeTotals::iosLifetimeFoldNeedsRecoveryChanged);
            if (m_iosLifetimeHistoryImportReady)
                scheduleIOSLifetimeFold();
        } else if (m_iosLifetimeHistoryImportReady) {
            m_host.markLifetimeStatsReady();
        }
    }
    return handles;
}

void StagedLifetimeTotals::mergeLegacyReviewEvidenceIntoIOSStaging() {
    const std::shared_ptr<LifetimeStatsStore> store = stagedStore();
    if (!store)
        return;
    const std::shared_ptr<ModelContext> context = m_host.stagingContext();
    if (!context)
        throw LifetimeStatsStoreError(LifetimeStatsStoreError::Code::migrationNotPrepared);
    const IOSLifetimeStagingHandles handles = ensureIOSStagingHandles(*store, *context);
    ReviewLifetimeSnapshotV2 review = handles.review->reviewLifetimeSnapshot();
    const CommonSettings::UserDefaults& defaults = *m_defaults;
    review.count = std::max(review.count, defaults.integer(LifetimeStatsReviewEvidence::countKey));
    const double time = defaults.doubleValue(LifetimeStatsReviewEvidence::timeKey);
    if (std::isfinite(time))
        review.time = std::max(review.time, time);
    review.words = std::max(review.words, defaults.integer(LifetimeStatsReviewEvidence::wordsKey));
    handles.review->applyReviewLifetimeSnapshot(review);
    try {
        context->save();
    } catch (...) {
        context->rollback();
        throw;
    }
    m_host.persistReviewMirror(review);
}

} // namespace OrvoKeyboard
