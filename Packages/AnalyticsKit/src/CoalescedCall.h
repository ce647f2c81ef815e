#pragma once

#include <QObject>

#include <atomic>
#include <functional>

namespace AnalyticsKit::detail {

// Runs `work` on a later turn of `context`'s thread; requests made before it runs are merged into one
// run. request() is safe from any thread. Owned by `context`, so it never runs after the context is gone.
class CoalescedCall {
public:
    CoalescedCall(QObject* context, std::function<void()> work)
        : m_context(context)
        , m_work(std::move(work)) {}

    void request() {
        if (m_pending.exchange(true))
            return;
        QMetaObject::invokeMethod(
            m_context,
            [this] {
                m_pending = false;
                m_work();
            },
            Qt::QueuedConnection);
    }

    bool isPending() const { return m_pending; }

private:
    QObject* const m_context;
    const std::function<void()> m_work;
    std::atomic<bool> m_pending{false};
};

} // namespace AnalyticsKit::detail
