#include <CommonKit/LogKit.h>
#include <CommonKit/Sleep.h>
#include <CommonKit/UuidText.h>
#include <CommonKit/WorkerThread.h>
#include <Shared/Config/AppConfig.h>
#include <Shared/Config/StatsChangeSource.h>
#include <Shared/InterProcess/InterProcessChannel.h>
#include <Shared/Models/TranscriptionRecord.h>
#include <Shared/Persistence/ModelContext.h>
#include <Shared/Statistics/LifetimeStatsReviewEvidence.h>
#include <Shared/Statistics/LifetimeStatsStore.h>
#include <Shared/Statistics/LifetimeStatsStoreError.h>
#include <Shared/Statistics/ReviewLifetimeSnapshotV2.h>
#include <Shared/Statistics/SharedStatsCounters.h>
#include <Shared/Statistics/SharedStatsKeys.h>
#include <Shared/Statistics/SharedStatsMutationCoordinator.h>
#include <Shared/Statistics/StatsHistoryDeletion.h>
#include <Shared/Statistics/StatsMaintenanceActor.h>
#include <Shared/Statistics/StatsService.h>
#include <TessimarCore/Models/LocalizedStrings.h>
#include <TessimarCore/Services/History/RecordingHistoryManager.h>

#include <QJsonDocument>

#include <cmath>
#include <limits>

namespace OrvoKeyboard {

namespace {

const CommonKit::LogCategory statsServiceLog{QStringLiteral("Stats")};

using namespace std::chrono_literals;

// One-time flags and markers of the configuration.
const QString migratedFromUsageStatsKey = QStringLiteral("statsMigratedFromUsageStats");
const QString dictationCountersMigratedKey = QStringLiteral("stats.dictationCountersMigrated.v1");
const QString sanitizedDurationKey = QStringLiteral("stats.sanitizedDuration.v1");
const QString& clampedStoredDurationsKey = StatsMaintenanceActor::clampedStoredDurationsKey;
const QString& lastRecalculateDateKey = StatsMaintenanceActor::lastRecalculateDateKey;
constexpr qint64 recalculationInterval = 86400;

// The review prompt's evidence and its migration.
const QString& reviewCountKey = LifetimeStatsReviewEvidence::countKey;
const QString& reviewTimeKey = LifetimeStatsReviewEvidence::timeKey;
const QString& reviewWordsKey = LifetimeStatsReviewEvidence::wordsKey;
const QString reviewSnapshotKey = QStringLiteral("review.lifetimeSnapshot.v2");
const QString reviewMigratedKey = QStringLiteral("review.migrated.v1");
const QString reviewWordsMigratedKey = QStringLiteral("review.ahaMomentMigrated.v1");
const QString legacyRequestedReviewKey = QStringLiteral("stats.hasRequestedReview");
const QString reviewTier1PromptedKey = QStringLiteral("review.tier1Prompted");

template <typename T>
bool differs(const T& current, const T& value) {
    if constexpr (std::is_floating_point_v<T>)
        return std::isnan(current) || std::isnan(value) || current != value;
    else
        return current != value;
}

} // namespace

template <typename T>
void StatsService::assign(T& member, T value, void (StatsService::*changed)()) {
    if (!differs(member, value))
        return;
    member = std::move(value);
    Q_EMIT(this->*changed)();
}

StatsService& StatsService::shared() {
    static StatsService service([] {
        Configuration configuration;
        configuration.defaults = AppConfig::sharedDefaults();
        // The standard settings live as long as the program; the service only refers to them.
        configuration.standardDefaults = std::shared_ptr<CommonSettings::UserDefaults>(
            &CommonSettings::UserDefaults::standard(), [](CommonSettings::UserDefaults*) {});
        configuration.statsChangedNotificationName = AppConfig::statsChangedNotification();
        configuration.lifetimeStatsRecoveryDelays = {1s, 3s, 10s};
        configuration.iosLifetimeFoldRetryDelays = {30s, 60s, 300s};
        return configuration;
    }());
    return service;
}

StatsService::StatsService(Configuration configuration, QObject* parent)
    : QObject(parent)
    , m_configuration(std::move(configuration)) {
    if (!m_configuration.sleep)
        m_configuration.sleep = [](std::chrono::milliseconds duration, CommonKit::CancellationToken token) {
            return CommonKit::sleepFor(duration, std::move(token));
        };
    if (!m_configuration.now)
        m_configuration.now = [] { return QDateTime::currentDateTimeUtc(); };
    m_staged = std::make_unique<StagedLifetimeTotals>(static_cast<StagedLifetimeTotals::Host&>(*this),
                                                      m_configuration);
    m_maintenance = std::make_unique<StatsBackgroundMaintenance>(
        static_cast<StatsBackgroundMaintenance::Host&>(*this), m_configuration, m_statsMutationGeneration);
    m_orvoEchoUsage = std::make_unique<OrvoEchoUsageMaintenance>(
        static_cast<OrvoEchoUsageMaintenance::Host&>(*this), m_configuration);
    loadFromDefaults();
    m_orvoEchoUsage->loadOrvoEchoUsageFromStore();
}

StatsService::~StatsService() {
    m_lifetimePreparationTask.cancel();
    // Their tasks must not reach this service while it goes.
    m_orvoEchoUsage.reset();
    m_maintenance.reset();
    m_staged.reset();
}

bool StatsService::sharedDefaultsContainCurrentUsageStats() {
    namespace Keys = SharedStatsKeys;
    const auto defaults = AppConfig::sharedDefaults();
    const auto positive = [&defaults](const QString& key) { return defaults->integer(key) >= 1; };
    return defaults->doubleValue(Keys::totalRecordingTime) > 0 || positive(Keys::totalWordCount) ||
           positive(Keys::totalTranscriptions) || positive(Keys::timeSavedMinutes) ||
           defaults->doubleValue(Keys::dictationRecordingTime) > 0 || positive(Keys::dictationWordCount) ||
           positive(Keys::dictationTranscriptions) || positive(Keys::dictationTimeSavedMinutes);
}

void StatsService::setAnnouncementChannel(InterProcessChannel* channel) {
    m_channel = channel;
}

void StatsService::configure(std::shared_ptr<ModelContext> modelContext, LifetimeStatsPolicy lifetimePolicy,
                             bool startLifetimePreparation) {
    m_modelContext = std::move(modelContext);
    m_lifetimePolicy = std::move(lifetimePolicy);

    assign(m_isLifetimeStatsReady, false, &StatsService::isLifetimeStatsReadyChanged);
    // `startLifetimePreparation` gates only the staged policy's history import.
    m_staged->reset(startLifetimePreparation);
    m_lifetimePreparationTask.cancel();
    m_lifetimePreparationTask = {};
    m_lifetimePreparationToken.reset();
    m_lifetimeReloadPendingAfterPreparation = false;
    if (m_lifetimePolicy.store()) {
        if (m_lifetimePolicy.kind() == LifetimeStatsPolicy::Kind::enabled)
            this->startLifetimePreparation(m_lifetimePolicy.sharedStore());
        else if (m_lifetimePolicy.kind() == LifetimeStatsPolicy::Kind::stagedIOS)
            m_staged->initialize(m_lifetimePolicy.sharedStore());
    }

    assign(m_isConfigured, true, &StatsService::isConfiguredChanged);
    loadFromDefaults();
    m_orvoEchoUsage->scheduleOrvoEchoUsageMaintenance();
    refreshRecords();

    CommonSettings::UserDefaults& defaults = *m_configuration.defaults;
    bool forceRecalculate = false;
    if (!m_configuration.standardDefaults->boolValue(migratedFromUsageStatsKey)) {
        m_configuration.standardDefaults->set(true, migratedFromUsageStatsKey);
        forceRecalculate = true;
    }
    for (const QString& flag : {dictationCountersMigratedKey, sanitizedDurationKey}) {
        if (!defaults.boolValue(flag)) {
            defaults.set(true, flag);
            forceRecalculate = true;
        }
    }
    const bool clamped = defaults.boolValue(clampedStoredDurationsKey);
    const std::optional<QDateTime> last = defaults.date(lastRecalculateDateKey);
    const bool stale = !last || last->secsTo(m_configuration.now()) > recalculationInterval;

    if (!clamped || forceRecalculate || stale) {
        // Removed first, so that a maintenance that never commits is repeated at the next start.
        defaults.removeObject(lastRecalculateDateKey);
        const ReviewLifetimeSeedEligibility eligibility = captureReviewSeedEligibility();
        if (m_modelContext)
            m_maintenance->runBackgroundMaintenance(m_modelContext->container(), !clamped,
                                                    forceRecalculate || stale, eligibility);
    } else {
        migrateReviewFlagIfNeeded(captureReviewSeedEligibility());
    }
    CommonKit::logInfo(QStringLiteral("StatsService configured"), statsServiceLog);
}

void StatsService::refreshFromDefaults() {
    ++*m_statsMutationGeneration;
    m_configuration.defaults->synchronize();
    loadFromDefaults();
    m_orvoEchoUsage->scheduleOrvoEchoUsageMaintenance();
    reloadLifetimeStats();
    refreshRecords();
    CommonKit::logDebug(QStringLiteral("Refreshed stats from defaults"), statsServiceLog);
}

void StatsService::loadFromDefaults() {
    publishCounters(SharedStatsCounters::read(*m_configuration.defaults));
}

void StatsService::applyComputedAggregates(const StatsAggregates& aggregates) {
    publishCounters(SharedStatsCounters::from(aggregates));
}

void StatsService::publishCounters(const SharedStatsCounters& counters) {
    assign(m_totalRecordingTime, counters.totalRecordingTime, &StatsService::totalRecordingTimeChanged);
    assign(m_totalWordCount, counters.totalWordCount, &StatsService::totalWordCountChanged);
    assign(m_totalTranscriptions, counters.totalTranscriptions, &StatsService::totalTranscriptionsChanged);
    assign(m_timeSavedMinutes, counters.timeSavedMinutes, &StatsService::timeSavedMinutesChanged);
    assign(m_dictationRecordingTime, counters.dictationRecordingTime,
           &StatsService::dictationRecordingTimeChanged);
    assign(m_dictationWordCount, counters.dictationWordCount, &StatsService::dictationWordCountChanged);
    assign(m_dictationTranscriptions, counters.dictationTranscriptions,
           &StatsService::dictationTranscriptionsChanged);
    assign(m_dictationTimeSavedMinutes, counters.dictationTimeSavedMinutes,
           &StatsService::dictationTimeSavedMinutesChanged);
}

void StatsService::showOrvoEchoUsage(qint64 replyCount, qint64 replyWordCount) {
    assign(m_orvoEchoReplyCount, replyCount, &StatsService::orvoEchoReplyCountChanged);
    assign(m_orvoEchoReplyWordCount, replyWordCount, &StatsService::orvoEchoReplyWordCountChanged);
}

void StatsService::applyLifetimeSnapshot(const LifetimeStatsSnapshot& snapshot) {
    assign(m_lifetimeTotalRecordingTime, snapshot.totalRecordingTime,
           &StatsService::lifetimeTotalRecordingTimeChanged);
    assign(m_lifetimeTotalWordCount, snapshot.totalWordCount, &StatsService::lifetimeTotalWordCountChanged);
    assign(m_lifetimeTotalTranscriptions, snapshot.totalTranscriptions,
           &StatsService::lifetimeTotalTranscriptionsChanged);
    assign(m_lifetimeTimeSavedMinutes, StatsAggregates::timeSavedMinutes(snapshot.totalWordCount),
           &StatsService::lifetimeTimeSavedMinutesChanged);
    assign(m_lifetimeDictationRecordingTime, snapshot.dictationRecordingTime,
           &StatsService::lifetimeDictationRecordingTimeChanged);
    assign(m_lifetimeDictationWordCount, snapshot.dictationWordCount,
           &StatsService::lifetimeDictationWordCountChanged);
    assign(m_lifetimeDictationTranscriptions, snapshot.dictationTranscriptions,
           &StatsService::lifetimeDictationTranscriptionsChanged);
    assign(m_lifetimeDictationTimeSavedMinutes,
           StatsAggregates::timeSavedMinutes(snapshot.dictationWordCount),
           &StatsService::lifetimeDictationTimeSavedMinutesChanged);
}

void StatsService::markLifetimeStatsReady() {
    assign(m_isLifetimeStatsReady, true, &StatsService::isLifetimeStatsReadyChanged);
}

void StatsService::announceStatsChange() {
    if (m_channel)
        m_channel->post(m_configuration.statsChangedNotificationName, rawValue(StatsChangeSource::mainApp));
}

void StatsService::refreshRecords() {
    if (!m_modelContext)
        return;
    auto context = std::make_shared<ModelContext>(m_modelContext->container());
    std::shared_ptr<TranscriptionRecord> newest;
    try {
        const auto records = context->fetch<TranscriptionRecord>(
            {.predicate = Predicate::isNull(QStringLiteral("status")),
             .sortBy = {SortDescriptor{QStringLiteral("createdAt"), false}},
             .fetchLimit = 1});
        if (!records.empty())
            newest = records.front();
    } catch (const std::exception&) {
        // A failed fetch shows no newest record.
    }
    m_latestRecordContext = std::move(context);
    assign(m_latestRecord, std::move(newest), &StatsService::latestRecordChanged);
}

QVariantMap StatsService::latestRecordForDisplay() const {
    if (!m_latestRecord)
        return {};
    const TranscriptionRecord& record = *m_latestRecord;
    return {{QStringLiteral("id"), record.id.toString(QUuid::WithoutBraces)},
            {QStringLiteral("createdAt"), record.createdAt},
            {QStringLiteral("text"), record.refinedText.value_or(record.text)},
            {QStringLiteral("wordCount"), record.wordCount},
            {QStringLiteral("duration"), record.duration ? QVariant(*record.duration) : QVariant()}};
}

FormattedTime StatsService::formattedLifetimeDictationSpeechRateStructured() const {
    qint64 rate = 0;
    if (m_lifetimeDictationRecordingTime > 0) {
        const double perMinute =
            double(m_lifetimeDictationWordCount) / (m_lifetimeDictationRecordingTime / 60.0);
        // A rate past the 64-bit range (a vanishingly small time) shows the largest one.
        rate = perMinute >= double(std::numeric_limits<qint64>::max()) ? std::numeric_limits<qint64>::max()
                                                                       : qint64(std::trunc(perMinute));
    }
    return {{{QString::number(rate), false},
             {TessimarCore::LocalizedStrings::localized(QStringLiteral("common.unit.wpm")), true}}};
}

ReviewLifetimeSeedEligibility StatsService::captureReviewSeedEligibility() const {
    const CommonSettings::UserDefaults& defaults = *m_configuration.defaults;
    return {defaults.integer(reviewCountKey) == 0, defaults.doubleValue(reviewTimeKey) == 0.0,
            defaults.integer(reviewWordsKey) == 0};
}

void StatsService::migrateReviewFlagIfNeeded(std::optional<ReviewLifetimeSeedEligibility> seedEligibility) {
    CommonSettings::UserDefaults& defaults = *m_configuration.defaults;
    const bool migrated = defaults.boolValue(reviewMigratedKey);
    const bool wordsMigrated = defaults.boolValue(reviewWordsMigratedKey);
    if (migrated && wordsMigrated)
        return;
    if (!migrated) {
        if (seedEligibility ? seedEligibility->countWasZero : defaults.integer(reviewCountKey) == 0)
            defaults.set(m_dictationTranscriptions, reviewCountKey);
        if (seedEligibility ? seedEligibility->timeWasZero : defaults.doubleValue(reviewTimeKey) == 0.0)
            defaults.set(m_dictationRecordingTime, reviewTimeKey);
        if (defaults.boolValue(legacyRequestedReviewKey)) {
            defaults.set(true, reviewTier1PromptedKey);
            defaults.removeObject(legacyRequestedReviewKey);
            CommonKit::logInfo(QStringLiteral("Migrated hasRequestedReview -> tier1Prompted"),
                               statsServiceLog);
        }
    }
    if (!wordsMigrated &&
        (seedEligibility ? seedEligibility->wordsWasZero : defaults.integer(reviewWordsKey) == 0))
        defaults.set(m_dictationWordCount, reviewWordsKey);
    try {
        m_staged->mergeLegacyReviewEvidenceIntoIOSStaging();
    } catch (const std::exception& error) {
        // No flag is set, so the migration runs again next time.
        CommonKit::logError(QStringLiteral("Failed to persist iOS review lifetime migration: ") +
                                QString::fromUtf8(error.what()),
                            statsServiceLog);
        return;
    }
    if (!migrated) {
        defaults.set(true, reviewMigratedKey);
        CommonKit::logInfo(QStringLiteral("Review migration: count=%1, time=%2s")
                               .arg(defaults.integer(reviewCountKey))
                               .arg(qint64(std::trunc(defaults.doubleValue(reviewTimeKey)))),
                           statsServiceLog);
    }
    if (!wordsMigrated)
        defaults.set(true, reviewWordsMigratedKey);
    CommonKit::logInfo(
        QStringLiteral("Review Aha Moment migration: words=%1").arg(defaults.integer(reviewWordsKey)),
        statsServiceLog);
}

void StatsService::persistReviewMirror(const ReviewLifetimeSnapshotV2& review) {
    QVariantMap values{
        {reviewCountKey, review.count}, {reviewTimeKey, review.time}, {reviewWordsKey, review.words}};
    // JSON has no form for a time that is not finite: only the record is left out then.
    if (std::isfinite(review.time) && std::isfinite(review.lastDuration))
        values.insert(reviewSnapshotKey, QJsonDocument(review.toJson()).toJson(QJsonDocument::Compact));
    m_configuration.defaults->set(values);
}

void StatsService::startLifetimePreparation(std::shared_ptr<LifetimeStatsStore> store) {
    startLifetimePreparation(LifetimePreparation{
        .attempt = [store = std::move(store), lockURL = m_configuration.statsLockURL](
                       CommonKit::CancellationToken) { return store->prepare(lockURL); },
        .failureLine = QStringLiteral("Lifetime stats preparation failed after bounded retries: "),
    });
}

void StatsService::startLifetimePreparation(LifetimePreparation preparation) {
    if (m_lifetimePreparationToken) {
        m_lifetimeReloadPendingAfterPreparation = true;
        return;
    }
    const QUuid token = QUuid::createUuid();
    m_lifetimePreparationToken = token;
    m_lifetimePreparationTask = CommonKit::launch(
        this, [self = QPointer<StatsService>(this), token,
               delays = m_configuration.lifetimeStatsRecoveryDelays, preparation = std::move(preparation),
               sleep = m_configuration.sleep](CommonKit::CancellationToken cancellation) {
            return prepareLifetime(self, token, delays, preparation, sleep, std::move(cancellation));
        });
}

QCoro::Task<> StatsService::prepareLifetime(QPointer<StatsService> self, QUuid token,
                                            QList<std::chrono::milliseconds> delays,
                                            LifetimePreparation preparation, Sleep sleep,
                                            CommonKit::CancellationToken cancellation) {
    std::optional<LifetimeStatsSnapshot> snapshot;
    QString failure;
    bool cancelled = false;
    for (qsizetype attempt = 0;; ++attempt) {
        try {
            snapshot = co_await preparation.attempt(cancellation);
            break;
        } catch (const CommonKit::CancelledError&) {
            cancelled = true;
            break;
        } catch (const std::exception& error) {
            failure = QString::fromUtf8(error.what());
        }
        if (attempt >= delays.size())
            break;
        if (cancellation.isCancelled()) {
            cancelled = true;
            break;
        }
        try {
            co_await sleep(delays[attempt], cancellation);
        } catch (const CommonKit::CancelledError&) {
            cancelled = true;
            break;
        }
    }
    if (!self)
        co_return;
    const bool current = self->m_lifetimePreparationToken == token && !cancellation.isCancelled();
    if (snapshot && current) {
        if (preparation.committed)
            preparation.committed();
        self->applyLifetimeSnapshot(*snapshot);
        self->markLifetimeStatsReady();
        self->announceStatsChange();
    } else if (!snapshot && !cancelled && current) {
        CommonKit::logError(preparation.failureLine + failure, statsServiceLog);
    }
    self->finishLifetimePreparation(token);
}

void StatsService::finishLifetimePreparation(const QUuid& token) {
    if (m_lifetimePreparationToken != token)
        return;
    m_lifetimePreparationTask = {};
    m_lifetimePreparationToken.reset();
    if (m_lifetimeReloadPendingAfterPreparation) {
        m_lifetimeReloadPendingAfterPreparation = false;
        if (m_lifetimePolicy.kind() == LifetimeStatsPolicy::Kind::stagedIOS)
            m_staged->resumeIOSLifetimePreparationIfNeeded();
        else
            reloadLifetimeStats();
    }
}

void StatsService::reloadLifetimeStats() {
    if (m_lifetimePolicy.kind() == LifetimeStatsPolicy::Kind::stagedIOS) {
        m_staged->resumeIOSLifetimePreparationIfNeeded();
        return;
    }
    if (m_lifetimePolicy.kind() != LifetimeStatsPolicy::Kind::enabled || !m_lifetimePolicy.store())
        return;
    if (m_lifetimePreparationToken) {
        m_lifetimeReloadPendingAfterPreparation = true;
        return;
    }
    // The fold waits for the lock on a worker thread; only the newest reload publishes.
    const quint64 reload = ++m_lifetimeReloadGeneration;
    CommonKit::launch(this,
                      [self = QPointer<StatsService>(this), reload, store = m_lifetimePolicy.sharedStore(),
                       lockURL = m_configuration.statsLockURL](CommonKit::CancellationToken) {
                          return foldLifetime(self, reload, store, lockURL);
                      });
}

QCoro::Task<> StatsService::foldLifetime(QPointer<StatsService> self, quint64 reload,
                                         std::shared_ptr<LifetimeStatsStore> store,
                                         std::optional<QString> lockURL) {
    std::optional<LifetimeStatsFoldResult> result;
    QString failure;
    try {
        result = co_await CommonKit::onWorkerThread([store, lockURL] {
            return SharedStatsMutationCoordinator::performFileLocked(
                lockURL, [&store] { return store->foldPendingMutationsWithResultAssumingLock(); });
        });
    } catch (const std::exception& error) {
        failure = QString::fromUtf8(error.what());
    }
    if (!self || self->m_lifetimeReloadGeneration != reload)
        co_return;
    if (result) {
        self->applyLifetimeSnapshot(result->snapshot);
        if (result->folded)
            self->announceStatsChange();
        co_return;
    }
    CommonKit::logError(QStringLiteral("Failed to reload lifetime stats: ") + failure, statsServiceLog);
    const LifetimeStatsPolicy& policy = self->m_lifetimePolicy;
    if (policy.kind() == LifetimeStatsPolicy::Kind::stagedIOS)
        self->m_staged->resumeIOSLifetimePreparationIfNeeded();
    else if (policy.kind() == LifetimeStatsPolicy::Kind::enabled && policy.store())
        self->startLifetimePreparation(policy.sharedStore());
}

QCoro::Task<LifetimeStatsSnapshot> StatsService::ensureLifetimeReady() {
    if (m_lifetimePolicy.kind() == LifetimeStatsPolicy::Kind::stagedIOS) {
        if (!m_staged->iosLifetimeBaselineExists())
            throw LifetimeStatsStoreError(LifetimeStatsStoreError::Code::historyDeletionNotReady);
        co_return LifetimeStatsSnapshot{m_lifetimeTotalRecordingTime,  m_lifetimeTotalWordCount,
                                        m_lifetimeTotalTranscriptions, m_lifetimeDictationRecordingTime,
                                        m_lifetimeDictationWordCount,  m_lifetimeDictationTranscriptions};
    }
    if (m_lifetimePolicy.kind() != LifetimeStatsPolicy::Kind::enabled || !m_lifetimePolicy.store())
        co_return LifetimeStatsSnapshot{};
    co_return co_await CommonKit::onWorkerThread(
        [store = m_lifetimePolicy.sharedStore(), lockURL = m_configuration.statsLockURL] {
            return SharedStatsMutationCoordinator::performFileLocked(
                lockURL, [&store] { return store->verifyReadyAssumingLock(); });
        });
}

QCoro::Task<> StatsService::waitForLifetimePreparation(QPointer<StatsService> self) {
    while (self && self->m_lifetimePreparationToken) {
        const CommonKit::TaskHandle preparation = self->m_lifetimePreparationTask;
        co_await preparation.finished();
        // A preparation clears its token before its task ends; only a newer one can be waiting now.
        if (self && self->m_lifetimePreparationTask == preparation)
            break;
    }
}

QCoro::Task<> StatsService::lifetimePreparationFinished() {
    return waitForLifetimePreparation(QPointer<StatsService>(this));
}

void StatsService::recalculationCommitted(const StatsAggregates& aggregates) {
    applyComputedAggregates(aggregates);
    announceStatsChange();
    refreshRecords();
}

QCoro::Task<HistoryDeletionService::DeletionSummary>
StatsService::deleteRecords(FetchDescriptor<TranscriptionRecord> descriptor,
                            std::shared_ptr<ModelContainer> container) {
    ++*m_statsMutationGeneration;
    QPointer<StatsService> self(this);
    // Under either lifetime policy, nothing is deleted before the lifetime totals have counted it.
    if (m_lifetimePolicy.kind() != LifetimeStatsPolicy::Kind::disabled) {
        const LifetimeStatsSnapshot snapshot = co_await ensureLifetimeReady();
        if (!self)
            throw CommonKit::CancelledError();
        applyLifetimeSnapshot(snapshot);
    }
    TessimarCore::RecordingHistoryManager* recordings =
        m_configuration.recordings ? m_configuration.recordings
                                   : &TessimarCore::RecordingHistoryManager::shared();
    // Phase 1 removes the files, outside the lock and off the main thread, in a context of its own.
    const StatsHistoryDeletion::Prepared prepared =
        co_await CommonKit::onWorkerThread([descriptor = std::move(descriptor), container, recordings] {
            return StatsHistoryDeletion::prepare(descriptor, container, *recordings);
        });
    if (prepared.recordIDs.isEmpty()) {
        HistoryDeletionService::DeletionSummary summary;
        summary.failedRecords = prepared.failedRecords;
        co_return summary;
    }
    const HistoryDeletionService::DeletionSummary summary = co_await CommonKit::onWorkerThread(
        [prepared, container, defaults = m_configuration.defaults, lockURL = m_configuration.statsLockURL] {
            return StatsHistoryDeletion::commit(prepared, container, *defaults, lockURL);
        });
    if (!self)
        co_return summary;
    if (summary.deletedRecords > 0) {
        loadFromDefaults();
        announceStatsChange();
        refreshRecords();
    }
    co_return summary;
}

QCoro::Task<bool> StatsService::deleteRecord(QUuid recordID) {
    if (!m_modelContext)
        co_return false;
    QPointer<StatsService> self(this);
    std::optional<HistoryDeletionService::DeletionSummary> summary;
    try {
        summary = co_await deleteRecords(
            {.predicate = Predicate::equal(QStringLiteral("id"), QVariant::fromValue(recordID))},
            m_modelContext->container());
    } catch (const std::exception& error) {
        CommonKit::logError(QStringLiteral("Failed to delete record: ") + QString::fromUtf8(error.what()),
                            statsServiceLog);
        co_return false;
    }
    if (summary->deletedRecords == 1 && summary->failedRecords == 0)
        co_return true;
    CommonKit::logWarning(QStringLiteral("Skipped deleting record ") + CommonKit::uuidText(recordID) +
                              QStringLiteral(" because audio cleanup failed"),
                          statsServiceLog);
    co_return false;
}

QCoro::Task<std::optional<HistoryDeletionService::DeletionSummary>> StatsService::clearAllHistory() {
    if (!m_modelContext)
        co_return std::nullopt;
    std::optional<HistoryDeletionService::DeletionSummary> summary;
    try {
        summary = co_await deleteRecords({}, m_modelContext->container());
    } catch (const std::exception& error) {
        CommonKit::logError(QStringLiteral("Failed to clear history: ") + QString::fromUtf8(error.what()),
                            statsServiceLog);
        co_return std::nullopt;
    }
    CommonKit::logInfo(QStringLiteral("Cleared history: deleted=%1, failed=%2")
                           .arg(summary->deletedRecords)
                           .arg(summary->failedRecords),
                       statsServiceLog);
    co_return summary;
}

} // namespace OrvoKeyboard
