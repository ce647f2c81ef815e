#pragma once

#include <CommonKit/CancellationToken.h>
#include <CommonKit/Completion.h>
#include <CommonKit/TaskLauncher.h>

#include <QCoroTask>
#include <QObject>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>

namespace TessimarCore {

// Orders one recording attempt's mid-session refine updates before its audio commit. Accepted updates
// run one after another, each after its predecessor ended; once one fails, every later one fails with
// the same error. The send loop seals the barrier before the commit and waits for the last update; a
// cancelled attempt invalidates it. Sealed or invalidated, it accepts nothing more. Shared by the
// session service and the streaming client on the thread that made it (which runs an event loop);
// its fields are guarded by a lock that is never held across a wait or while an update runs.
class StreamingConfigUpdateBarrier : public std::enable_shared_from_this<StreamingConfigUpdateBarrier> {
public:
    // An update; the token is cancelled when the barrier is invalidated while it is the latest one.
    using Operation = std::function<QCoro::Task<>(CommonKit::CancellationToken)>;

    static std::shared_ptr<StreamingConfigUpdateBarrier> make();
    ~StreamingConfigUpdateBarrier();
    StreamingConfigUpdateBarrier(const StreamingConfigUpdateBarrier&) = delete;
    StreamingConfigUpdateBarrier& operator=(const StreamingConfigUpdateBarrier&) = delete;

    // Chains the operation after the latest accepted one (it starts on a later turn of the event loop).
    // False, and the operation never runs, once the barrier is sealed or invalidated.
    bool enqueue(Operation operation);
    // Refuses all further updates and cancels the latest one.
    void invalidate();
    // Seals the barrier and waits for the latest accepted update. Throws CommonKit::CancelledError when
    // the barrier was invalidated, or the error the update chain failed with.
    QCoro::Task<> sealAndWait();
    // Seals without waiting; an invalidated barrier stays as it is.
    void seal();

    bool isSealed() const;
    bool isInvalidated() const;

private:
    struct Update {
        CommonKit::TaskHandle task;
        std::shared_ptr<CommonKit::Completion<bool>> result;
    };

    StreamingConfigUpdateBarrier();
    static QCoro::Task<> waitFor(Update update);
    static QCoro::Task<> run(std::weak_ptr<StreamingConfigUpdateBarrier> barrier,
                             std::optional<Update> predecessor, Operation operation,
                             CommonKit::CancellationToken token);
    static QCoro::Task<> runSettling(std::weak_ptr<StreamingConfigUpdateBarrier> barrier,
                                     std::optional<Update> predecessor, Operation operation,
                                     std::shared_ptr<CommonKit::Completion<bool>> result,
                                     CommonKit::CancellationToken token);

    mutable std::mutex m_lock;
    std::optional<Update> m_latest;
    bool m_sealed = false;
    bool m_invalidated = false;
    // Starts the chained updates; updates not started yet never start once the barrier is gone.
    std::unique_ptr<QObject> m_context;
};

} // namespace TessimarCore
