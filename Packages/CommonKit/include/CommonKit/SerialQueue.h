#pragma once

#include <functional>
#include <memory>
#include <thread>

namespace CommonKit {

// One background thread running submitted work in order.
class SerialQueue {
public:
    SerialQueue();
    SerialQueue(const SerialQueue&) = delete;
    SerialQueue& operator=(const SerialQueue&) = delete;
    // Runs what is queued, then stops the thread. When called on the queue's own thread, the thread is
    // left to finish by itself.
    ~SerialQueue();

    void async(std::function<void()> work);
    // Runs `work` on the queue after everything queued before it and waits for it; on the queue's own
    // thread it runs at once.
    void sync(const std::function<void()>& work);
    bool isCurrent() const { return std::this_thread::get_id() == m_thread.get_id(); }

private:
    struct Shared;
    std::shared_ptr<Shared> m_shared;
    std::thread m_thread;
};

} // namespace CommonKit
