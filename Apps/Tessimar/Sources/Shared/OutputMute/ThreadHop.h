#pragma once

#include <QMetaObject>
#include <QObject>
#include <QThread>

#include <coroutine>

namespace OrvoKeyboardHelper {

// Continues the awaiting coroutine on the thread of `context` (at once when it is already there), on a
// later turn of that thread's event loop. `context` must outlive the hop.
class ThreadHop {
public:
    explicit ThreadHop(QObject* context)
        : m_context(context) {}
    bool await_ready() const noexcept { return m_context->thread() == QThread::currentThread(); }
    void await_suspend(std::coroutine_handle<> handle) const {
        QMetaObject::invokeMethod(
            m_context, [handle] { handle.resume(); }, Qt::QueuedConnection);
    }
    void await_resume() const noexcept {}

private:
    QObject* m_context;
};

inline ThreadHop resumeOn(QObject* context) {
    return ThreadHop(context);
}

} // namespace OrvoKeyboardHelper
