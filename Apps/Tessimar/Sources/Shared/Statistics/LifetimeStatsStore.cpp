#include <CommonKit/WorkerThread.h>
#include <Shared/Models/LifetimeStatsMutation.h>
#include <Shared/Models/LifetimeStatsState.h>
#include <Shared/Persistence/ModelContext.h>
#include <Shared/Statistics/IOSLifetimeBaselineScanner.h>
#include <Shared/Statistics/IOSLifetimeStatsKeys.h>
#include <Shared/Statistics/IOSLifetimeStatsReducer.h>
#include <Shared/Statistics/LifetimeStatsMigrationActor.h>
#include <Shared/Statistics/LifetimeStatsReviewEvidence.h>
#include <Shared/Statistics/LifetimeStatsStore.h>
#include <Shared/Statistics/LifetimeStatsStoreError.h>
#include <Shared/Statistics/StatsAggregates.h>

#include <QThreadPool>

#include <algorithm>
#include <cmath>

namespace OrvoKeyboard {
namespace {

using Rows = std::vector<std::shared_ptr<LifetimeStatsState>>;

// The first row in fetch order whose key is `key`, or whose key starts with `key` when `prefix` is set.
std::shared_ptr<LifetimeStatsState> findRow(const Rows& rows, const QString& key, bool prefix = false) {
    const auto found = std::find_if(rows.begin(), rows.end(), [&](const auto& row) {
        return prefix ? row->key.startsWith(key) : row->key == key;
    });
    return found == rows.end() ? nullptr : *found;
}

std::shared_ptr<LifetimeStatsState> findReviewRow(const Rows& rows) {
    return findRow(rows, IOSLifetimeStatsKeys::reviewPrefix, true);
}

void saveOrRollBack(ModelContext& context) {
    try {
        context.save();
    } catch (...) {
        context.rollback();
        throw;
    }
}

} // namespace

LifetimeStatsStore::LifetimeStatsStore(std::shared_ptr<ModelContainer> container,
                                       std::shared_ptr<CommonSettings::UserDefaults> reviewDefaults)
    : m_container(std::move(container))
    , m_reviewDefaults(std::move(reviewDefaults)) {}

LifetimeStatsStore::~LifetimeStatsStore() = default;

QCoro::Task<LifetimeStatsSnapshot> LifetimeStatsStore::prepare(std::optional<QString> lockURL) {
    const LifetimeStatsReviewEvidence evidence = LifetimeStatsReviewEvidence::read(*m_reviewDefaults);
    co_return co_await CommonKit::onWorkerThread([container = m_container, evidence, lockURL] {
        return LifetimeStatsMigrationActor(container).prepare(evidence, lockURL);
    });
}

LifetimeStatsSnapshot LifetimeStatsStore::verifyReadyAssumingLock() const {
    ModelContext context(m_container);
    const auto state = fetchState(context, LifetimeStatsState::totalsKey);
    if (!state)
        throw LifetimeStatsStoreError(LifetimeStatsStoreError::Code::migrationNotPrepared);
    state->schemaVersion = 1;
    state->apply(state->snapshot());
    if (context.hasChanges())
        context.save();
    return state->snapshot();
}

LifetimeStatsFoldResult LifetimeStatsStore::foldPendingMutationsWithResultAssumingLock() {
    ModelContext context(m_container);
    const auto state = fetchState(context, LifetimeStatsState::totalsKey);
    if (!state)
        throw LifetimeStatsStoreError(LifetimeStatsStoreError::Code::migrationNotPrepared);
    if (const auto folded = foldPendingMutations(context, *state))
        return {*folded, true};
    return {state->snapshot(), false};
}

void LifetimeStatsStore::insertMutationAssumingLock(const StatsAggregates& before,
                                                    const StatsAggregates& after, ModelContext& into) const {
    const LifetimeStatsDelta delta{
        after.totalRecordingTime - before.totalRecordingTime,
        after.totalWordCount - before.totalWordCount,
        after.totalTranscriptions - before.totalTranscriptions,
        after.dictationRecordingTime - before.dictationRecordingTime,
        after.dictationWordCount - before.dictationWordCount,
        after.dictationTranscriptions - before.dictationTranscriptions,
    };
    if (delta == LifetimeStatsDelta{})
        return;
    into.insert(std::make_shared<LifetimeStatsMutation>(QUuid::createUuid(), delta));
}

IOSLifetimeStartupState LifetimeStatsStore::initializeIOSStaging(ModelContext& in) const {
    const LifetimeStatsReviewEvidence evidence = LifetimeStatsReviewEvidence::read(*m_reviewDefaults);
    const Rows rows = in.fetch<LifetimeStatsState>();
    auto review = findReviewRow(rows);
    if (review) {
        ReviewLifetimeSnapshotV2 record = review->reviewLifetimeSnapshot();
        record.count = std::max(record.count, evidence.count);
        record.time = std::max(record.time, evidence.time);
        record.words = std::max(record.words, evidence.words);
        review->applyReviewLifetimeSnapshot(record);
    } else {
        review = std::make_shared<LifetimeStatsState>();
        review->applyReviewLifetimeSnapshot(
            {.count = evidence.count, .time = evidence.time, .words = evidence.words});
        in.insert(review);
    }
    const auto totals = findRow(rows, LifetimeStatsState::totalsKey);
    auto seed = findRow(rows, IOSLifetimeStatsKeys::baselineSeed);
    auto accumulator = findRow(rows, IOSLifetimeStatsKeys::prebaselineAccumulator);
    if (!totals) {
        if (!seed) {
            const ReviewLifetimeSnapshotV2 frozen = review->reviewLifetimeSnapshot();
            seed = std::make_shared<LifetimeStatsState>(IOSLifetimeStatsKeys::baselineSeed, 1,
                                                        LifetimeStatsSnapshot{frozen.time, frozen.words,
                                                                              frozen.count, frozen.time,
                                                                              frozen.words, frozen.count});
            in.insert(seed);
        }
        if (!accumulator) {
            accumulator = std::make_shared<LifetimeStatsState>(IOSLifetimeStatsKeys::prebaselineAccumulator,
                                                               1, LifetimeStatsSnapshot{});
            in.insert(accumulator);
        }
    }
    if (in.hasChanges())
        saveOrRollBack(in);
    return {
        .handles = {review, seed, accumulator},
        .singletonSnapshot = totals ? std::optional(totals->snapshot()) : std::nullopt,
        .requiresFoldRecovery = in.fetchCount<LifetimeStatsMutation>() > 0 ||
                                findRow(rows, IOSLifetimeStatsKeys::foldAccumulator) != nullptr,
    };
}

IOSLifetimeStagingHandles LifetimeStatsStore::loadIOSStagingHandles(ModelContext& in) const {
    const Rows rows = in.fetch<LifetimeStatsState>();
    const auto review = findReviewRow(rows);
    const auto seed = findRow(rows, IOSLifetimeStatsKeys::baselineSeed);
    const auto accumulator = findRow(rows, IOSLifetimeStatsKeys::prebaselineAccumulator);
    if (!review || (!findRow(rows, LifetimeStatsState::totalsKey) && (!seed || !accumulator)))
        throw LifetimeStatsStoreError(LifetimeStatsStoreError::Code::migrationNotPrepared);
    return {review, seed, accumulator};
}

QCoro::Task<StatsAggregates> LifetimeStatsStore::scanIOSHistory() const {
    co_return co_await CommonKit::onWorkerThread(*QThreadPool::globalInstance(), [container = m_container] {
        return IOSLifetimeBaselineScanner(container).scan();
    });
}

LifetimeStatsSnapshot LifetimeStatsStore::commitIOSBaseline(const StatsAggregates& currentHistory,
                                                            ModelContext& in) const {
    const Rows rows = in.fetch<LifetimeStatsState>();
    if (const auto totals = findRow(rows, LifetimeStatsState::totalsKey))
        return totals->snapshot();
    const auto seed = findRow(rows, IOSLifetimeStatsKeys::baselineSeed);
    const auto accumulator = findRow(rows, IOSLifetimeStatsKeys::prebaselineAccumulator);
    if (!seed || !accumulator)
        throw LifetimeStatsStoreError(LifetimeStatsStoreError::Code::migrationNotPrepared);
    // The seed's dictation part holds the review figures as they were frozen.
    const double frozenTime = seed->dictationRecordingTime;
    const ReviewLifetimeSnapshotV2 frozen{
        .count = std::max<qint64>(seed->dictationTranscriptions, 0),
        .time = std::isfinite(frozenTime) && frozenTime > 0 ? frozenTime : 0,
        .words = std::max<qint64>(seed->dictationWordCount, 0),
    };
    const LifetimeStatsSnapshot baseline =
        IOSLifetimeStatsReducer::baseline(currentHistory, frozen, accumulator->rawDelta());
    in.insert(std::make_shared<LifetimeStatsState>(LifetimeStatsState::totalsKey, 1, baseline));
    in.remove(seed);
    in.remove(accumulator);
    saveOrRollBack(in);
    return baseline;
}

std::shared_ptr<LifetimeStatsState> LifetimeStatsStore::fetchState(ModelContext& context,
                                                                   const QString& key) {
    // One row per key and a handful at most: fetched whole and matched here.
    return findRow(context.fetch<LifetimeStatsState>(), key);
}

std::optional<LifetimeStatsSnapshot> LifetimeStatsStore::foldPendingMutations(ModelContext& context,
                                                                              LifetimeStatsState& state) {
    const auto mutations = context.fetch<LifetimeStatsMutation>();
    if (mutations.empty())
        return std::nullopt;
    // Summed first and clamped once, so a negative change cancels a positive one whatever their order.
    state.apply(state.snapshot().adding(sumOfDeltas(mutations)));
    for (const auto& mutation : mutations)
        context.remove(mutation);
    context.save();
    return state.snapshot();
}

LifetimeStatsDelta
LifetimeStatsStore::sumOfDeltas(const std::vector<std::shared_ptr<LifetimeStatsMutation>>& mutations) {
    LifetimeStatsDelta sum;
    for (const auto& mutation : mutations)
        sum += mutation->delta();
    return sum;
}

} // namespace OrvoKeyboard
