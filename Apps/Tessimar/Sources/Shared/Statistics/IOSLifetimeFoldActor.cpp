#include <Shared/Models/LifetimeStatsMutation.h>
#include <Shared/Models/LifetimeStatsState.h>
#include <Shared/Statistics/IOSLifetimeFoldActor.h>
#include <Shared/Statistics/IOSLifetimeStatsKeys.h>
#include <Shared/Statistics/LifetimeStatsStore.h>
#include <Shared/Statistics/LifetimeStatsStoreError.h>

#include <algorithm>

namespace OrvoKeyboard {

IOSLifetimeFoldActor::IOSLifetimeFoldActor(std::shared_ptr<ModelContainer> container)
    : m_context(std::move(container)) {}

IOSLifetimeFoldStep IOSLifetimeFoldActor::advance(qint64 batchLimit, bool injectSaveFailure) {
    try {
        const auto batch =
            m_context.fetch<LifetimeStatsMutation>({.fetchLimit = std::max<qint64>(batchLimit, 1)});
        if (!batch.empty()) {
            auto accumulator =
                LifetimeStatsStore::fetchState(m_context, IOSLifetimeStatsKeys::foldAccumulator);
            if (!accumulator) {
                accumulator = std::make_shared<LifetimeStatsState>(IOSLifetimeStatsKeys::foldAccumulator, 1,
                                                                   LifetimeStatsSnapshot{});
                m_context.insert(accumulator);
            }
            accumulator->applyRawDelta(LifetimeStatsStore::sumOfDeltas(batch));
            for (const auto& mutation : batch)
                m_context.remove(mutation);
            save(injectSaveFailure);
            return IOSLifetimeFoldStep::batchFolded();
        }
        const auto totals = LifetimeStatsStore::fetchState(m_context, LifetimeStatsState::totalsKey);
        if (!totals)
            throw LifetimeStatsStoreError(LifetimeStatsStoreError::Code::migrationNotPrepared);
        const auto accumulator =
            LifetimeStatsStore::fetchState(m_context, IOSLifetimeStatsKeys::foldAccumulator);
        if (!accumulator)
            return IOSLifetimeFoldStep::completed(totals->snapshot());
        totals->apply(totals->snapshot().adding(accumulator->rawDelta()));
        m_context.remove(accumulator);
        save(injectSaveFailure);
        return IOSLifetimeFoldStep::completed(totals->snapshot());
    } catch (...) {
        m_context.rollback();
        throw;
    }
}

void IOSLifetimeFoldActor::save(bool injectSaveFailure) {
    if (injectSaveFailure)
        throw LifetimeStatsStoreError(LifetimeStatsStoreError::Code::injectedIOSFoldSaveFailure);
    m_context.save();
}

} // namespace OrvoKeyboard
