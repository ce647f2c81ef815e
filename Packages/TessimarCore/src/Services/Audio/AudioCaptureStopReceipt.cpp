#include <TessimarCore/Services/Audio/AudioCaptureStopReceipt.h>

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>

namespace TessimarCore {

AudioCaptureStopReceipt::AudioCaptureStopReceipt(QUuid generation, bool initiallyStopped)
    : m_generation(generation)
    , m_completed(initiallyStopped) {}

bool AudioCaptureStopReceipt::isComplete() const {
    const std::lock_guard lock(m_lock);
    return m_completed;
}

bool AudioCaptureStopReceipt::requiresProcessReplacement() const {
    const std::lock_guard lock(m_lock);
    return m_processReplacementRequired;
}

QCoro::Task<> AudioCaptureStopReceipt::wait() {
    WaitAwaiter awaiter(shared_from_this());
    co_await awaiter;
}

bool AudioCaptureStopReceipt::WaitAwaiter::await_suspend(std::coroutine_handle<> handle) {
    QObject* eventLoop = QAbstractEventDispatcher::instance(QThread::currentThread());
    if (!eventLoop)
        eventLoop = QCoreApplication::instance();
    const std::lock_guard lock(m_receipt->m_lock);
    if (m_receipt->m_completed)
        return false; // completed meanwhile: resume at once
    m_receipt->m_waiters.push_back(Waiter{handle, eventLoop});
    return true;
}

bool AudioCaptureStopReceipt::complete(CompletionAuthority authority) {
    std::vector<Waiter> waiters;
    {
        const std::lock_guard lock(m_lock);
        if (m_completed || m_completionAuthority != authority)
            return false;
        m_completed = true;
        waiters.swap(m_waiters);
    }
    // Outside the lock, in arrival order, each on the event loop of the thread that waited.
    for (const Waiter& waiter : waiters) {
        if (waiter.eventLoop)
            QMetaObject::invokeMethod(
                waiter.eventLoop, [handle = waiter.handle] { handle.resume(); }, Qt::QueuedConnection);
    }
    return true;
}

void AudioCaptureStopReceipt::transferCompletionToAbandonedWorker() {
    const std::lock_guard lock(m_lock);
    if (m_completed)
        return;
    m_completionAuthority = CompletionAuthority::abandonedWorker;
    m_processReplacementRequired = true;
}

} // namespace TessimarCore
