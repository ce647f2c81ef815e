#include "PulseStartGate.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>

namespace TessimarCore {

PulseStartGate::PulseStartGate(std::shared_ptr<AudioCaptureStopReceipt> receipt)
    : m_receipt(std::move(receipt)) {}

bool PulseStartGate::Awaiter::await_suspend(std::coroutine_handle<> handle) {
    QObject* loop = QAbstractEventDispatcher::instance(QThread::currentThread());
    if (!loop)
        loop = QCoreApplication::instance();
    const std::lock_guard lock(m_gate->m_lock);
    if (m_gate->m_answered)
        return false;
    m_gate->m_waiter = handle;
    m_gate->m_waiterLoop = loop;
    return true;
}

PulseStartGate::Outcome PulseStartGate::Awaiter::await_resume() {
    const std::lock_guard lock(m_gate->m_lock);
    return std::move(*m_gate->m_outcome);
}

void PulseStartGate::resumeLocked() {
    if (auto handle = std::exchange(m_waiter, nullptr); handle && m_waiterLoop)
        QMetaObject::invokeMethod(
            m_waiterLoop, [handle] { handle.resume(); }, Qt::QueuedConnection);
}

bool PulseStartGate::finish(Outcome& outcome) {
    const std::lock_guard lock(m_lock);
    if (m_answered)
        return m_abandoned;
    m_answered = true;
    m_outcome = std::move(outcome);
    resumeLocked();
    return false;
}

bool PulseStartGate::timeOut() {
    const std::lock_guard lock(m_lock);
    if (m_answered)
        return false;
    m_answered = true;
    m_abandoned = true;
    // Under the gate's lock, so the worker cannot finish in between: from now on it owns the capture.
    m_receipt->transferCompletionToAbandonedWorker();
    Outcome timedOut;
    timedOut.error = std::make_exception_ptr(PulseStartTimeoutError{});
    m_outcome = std::move(timedOut);
    resumeLocked();
    return true;
}

} // namespace TessimarCore
