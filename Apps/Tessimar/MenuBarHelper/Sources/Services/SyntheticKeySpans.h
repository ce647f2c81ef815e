#pragma once

#include <atomic>
#include <functional>
#include <mutex>

namespace OrvoKeyboardHelper {

// The spans in which this program sends keys of its own through XTest (the paste's and the copy's
// Control, typed text). The event tap skips key events of XTest devices inside a span, so our own Control
// never counts as the user's trigger; keys from real keyboards, and XTest keys outside every span, count.
//
// A sender calls begin(), sends its keys, waits until the server has them (XSync on its own
// connection), then calls end(). The server queues those keys for the tap before it answers that sync,
// so the tap closes the span only after a round trip of its own: every key sent inside has been seen.
// Spans may overlap; any thread.
class SyntheticKeySpans {
public:
    // Closes the span once the tap has read what the server sent before; runs on the tap's thread.
    using Close = std::function<void()>;
    // The tap's way of running `close` after such a round trip.
    using Fence = std::function<void(Close close)>;

    static SyntheticKeySpans& shared();

    void begin();
    void end();
    bool isOpen() const { return m_open.load(std::memory_order_acquire) > 0; }

    // Installed by the running tap; without one a span closes at once.
    void setFence(Fence fence);

private:
    std::atomic<int> m_open{0};
    std::mutex m_lock;
    Fence m_fence;
};

} // namespace OrvoKeyboardHelper
