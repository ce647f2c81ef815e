#include <CommonKit/SerialQueue.h>

#include <condition_variable>
#include <deque>
#include <future>
#include <mutex>

namespace CommonKit {

// Owned jointly by the queue object and its thread, so a queue destroyed on its own thread stays valid
// until the thread has returned.
struct SerialQueue::Shared {
    std::mutex mutex;
    std::condition_variable wake;
    std::deque<std::function<void()>> work;
    bool stopping = false;

    void run() {
        std::unique_lock lock(mutex);
        for (;;) {
            wake.wait(lock, [this] { return stopping || !work.empty(); });
            if (work.empty())
                return;
            auto next = std::move(work.front());
            work.pop_front();
            lock.unlock();
            next();
            lock.lock();
        }
    }
};

SerialQueue::SerialQueue()
    : m_shared(std::make_shared<Shared>())
    , m_thread([shared = m_shared] { shared->run(); }) {}

SerialQueue::~SerialQueue() {
    {
        std::lock_guard lock(m_shared->mutex);
        m_shared->stopping = true;
    }
    m_shared->wake.notify_one();
    if (isCurrent())
        m_thread.detach();
    else
        m_thread.join();
}

void SerialQueue::async(std::function<void()> work) {
    {
        std::lock_guard lock(m_shared->mutex);
        m_shared->work.push_back(std::move(work));
    }
    m_shared->wake.notify_one();
}

void SerialQueue::sync(const std::function<void()>& work) {
    if (isCurrent()) {
        work();
        return;
    }
    std::promise<void> done;
    async([&] {
        work();
        done.set_value();
    });
    done.get_future().wait();
}

} // namespace CommonKit
