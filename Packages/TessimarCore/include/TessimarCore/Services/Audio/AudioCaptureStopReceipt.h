#pragma once

#include <QCoroTask>
#include <QPointer>
#include <QUuid>

#include <coroutine>
#include <memory>
#include <mutex>
#include <vector>

class QObject;

namespace TessimarCore {

// Proof that one streaming capture has really released the audio device. The recorder completes it
// after its teardown; when a start was abandoned to a stuck worker, only that worker may complete it,
// and the process is marked for replacement. Safe from any thread; waiters resume on their own
// thread's event loop.
class AudioCaptureStopReceipt : public std::enable_shared_from_this<AudioCaptureStopReceipt> {
public:
    enum class CompletionAuthority { recorderLifecycle, abandonedWorker };

    AudioCaptureStopReceipt(QUuid generation, bool initiallyStopped);
    AudioCaptureStopReceipt(const AudioCaptureStopReceipt&) = delete;
    AudioCaptureStopReceipt& operator=(const AudioCaptureStopReceipt&) = delete;

    QUuid generation() const { return m_generation; }
    bool isComplete() const;
    bool requiresProcessReplacement() const;

    // Returns once the receipt is complete.
    QCoro::Task<> wait();

    // Completes the receipt when `authority` holds it; false when it did not or it was complete.
    bool complete(CompletionAuthority authority);
    // Unless complete, hands completion to the abandoned worker and marks the process for replacement.
    void transferCompletionToAbandonedWorker();

private:
    struct Waiter {
        std::coroutine_handle<> handle;
        QPointer<QObject> eventLoop;
    };

    class WaitAwaiter {
    public:
        explicit WaitAwaiter(std::shared_ptr<AudioCaptureStopReceipt> receipt)
            : m_receipt(std::move(receipt)) {}
        bool await_ready() const { return m_receipt->isComplete(); }
        bool await_suspend(std::coroutine_handle<> handle);
        void await_resume() const noexcept {}

    private:
        std::shared_ptr<AudioCaptureStopReceipt> m_receipt;
    };

    const QUuid m_generation;
    mutable std::mutex m_lock;
    bool m_completed;
    CompletionAuthority m_completionAuthority = CompletionAuthority::recorderLifecycle;
    bool m_processReplacementRequired = false;
    std::vector<Waiter> m_waiters;
};

} // namespace TessimarCore
