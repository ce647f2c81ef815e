#pragma once

#include <CommonKit/CancellationToken.h>
#include <CommonKit/Completion.h>
#include <Shared/Config/AppConfig.h>
#include <Shared/Models/DictationContext.h>

#include <QCoroTask>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace OrvoKeyboardHelper {

// A context collection under way that several steps may wait for: the key-down prefetch, which the start
// takes over instead of reading the target a second time, and the start's own fast collection. A waiter
// bounds its wait; the collection runs on to its end whatever the waiters do, since the target's calls
// cannot be stopped once sent. Main thread.
class PendingContextCollection {
public:
    using Level = OrvoKeyboard::AppConfig::ContextLevel;
    using Sleep = std::function<QCoro::Task<>(std::chrono::milliseconds, CommonKit::CancellationToken)>;

    // Starts `collection`, made at `level`, and follows it to its end; a collection that fails ends with
    // no context.
    static std::shared_ptr<PendingContextCollection>
    start(QCoro::Task<OrvoKeyboard::DictationContext> collection, Level level);

    Level level() const { return m_level; }
    std::chrono::steady_clock::time_point startedAt() const { return m_startedAt; }
    bool isFinished() const { return m_outcome->isSettled(); }
    // The collected context once finished; nothing before, or when the collection failed.
    std::optional<OrvoKeyboard::DictationContext> result() const { return m_context; }

    // Waits for the end of the collection.
    QCoro::Task<std::optional<OrvoKeyboard::DictationContext>> finished() const;
    // Waits for the end of the collection for at most `limit` (timed by `sleep`), and no longer once
    // `cancel` is cancelled: the context when it came in time, else nothing.
    QCoro::Task<std::optional<OrvoKeyboard::DictationContext>>
    waitAtMost(std::chrono::milliseconds limit, const Sleep& sleep,
               CommonKit::CancellationToken cancel) const;

private:
    explicit PendingContextCollection(Level level);
    static QCoro::Task<> follow(std::shared_ptr<PendingContextCollection> pending,
                                QCoro::Task<OrvoKeyboard::DictationContext> collection);

    const Level m_level;
    const std::chrono::steady_clock::time_point m_startedAt = std::chrono::steady_clock::now();
    using Outcome = CommonKit::Completion<std::optional<OrvoKeyboard::DictationContext>>;
    // Settled when the collection ended, with its context or without one.
    const std::shared_ptr<Outcome> m_outcome = std::make_shared<Outcome>();
    std::optional<OrvoKeyboard::DictationContext> m_context;
};

} // namespace OrvoKeyboardHelper
