#include "PendingContextCollection.h"

#include <CommonKit/LogKit.h>
#include <CommonKit/Race.h>

namespace OrvoKeyboardHelper {

using OrvoKeyboard::DictationContext;

namespace {

const CommonKit::LogCategory pendingContextCollectionLog{QStringLiteral("MenuBarState")};

QCoro::Task<std::optional<DictationContext>>
outcomeOf(std::shared_ptr<CommonKit::Completion<std::optional<DictationContext>>> outcome) {
    co_return co_await CommonKit::awaitCompletion(std::move(outcome));
}

} // namespace

PendingContextCollection::PendingContextCollection(Level level)
    : m_level(level) {}

std::shared_ptr<PendingContextCollection>
PendingContextCollection::start(QCoro::Task<DictationContext> collection, Level level) {
    std::shared_ptr<PendingContextCollection> pending(new PendingContextCollection(level));
    // Runs detached to the collection's end; a collection that never suspends has ended on return.
    follow(pending, std::move(collection));
    return pending;
}

QCoro::Task<> PendingContextCollection::follow(std::shared_ptr<PendingContextCollection> pending,
                                               QCoro::Task<DictationContext> collection) {
    try {
        pending->m_context = co_await collection;
    } catch (...) {
        CommonKit::logWarning(QStringLiteral("Context collection failed: ") +
                                  CommonKit::describeError(std::current_exception()),
                              pendingContextCollectionLog);
    }
    pending->m_outcome->resolve(pending->m_context);
}

QCoro::Task<std::optional<DictationContext>> PendingContextCollection::finished() const {
    co_return co_await outcomeOf(m_outcome);
}

QCoro::Task<std::optional<DictationContext>>
PendingContextCollection::waitAtMost(std::chrono::milliseconds limit, const Sleep& sleep,
                                     CommonKit::CancellationToken cancel) const {
    if (isFinished())
        co_return m_context;
    if (limit <= std::chrono::milliseconds::zero() || cancel.isCancelled())
        co_return std::nullopt;
    const CommonKit::CancellationSource stopSleeping;
    const CommonKit::CancellationRegistration cancelled =
        cancel.onCancel([stopSleeping] { stopSleeping.cancel(); });
    try {
        auto first = co_await CommonKit::race(outcomeOf(m_outcome), sleep(limit, stopSleeping.token()),
                                              CommonKit::CancellationSource(), stopSleeping);
        if (first.index() == 0)
            co_return std::move(std::get<0>(first));
    } catch (const CommonKit::CancelledError&) {
    }
    co_return std::nullopt;
}

} // namespace OrvoKeyboardHelper
