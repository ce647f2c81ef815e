#include <Services/SyntheticKeySpans.h>

namespace OrvoKeyboardHelper {

SyntheticKeySpans& SyntheticKeySpans::shared() {
    static SyntheticKeySpans spans;
    return spans;
}

void SyntheticKeySpans::begin() {
    m_open.fetch_add(1, std::memory_order_acq_rel);
}

void SyntheticKeySpans::end() {
    Fence fence;
    {
        std::lock_guard guard(m_lock);
        fence = m_fence;
    }
    Close close = [this] { m_open.fetch_sub(1, std::memory_order_acq_rel); };
    if (fence)
        fence(std::move(close));
    else
        close();
}

void SyntheticKeySpans::setFence(Fence fence) {
    std::lock_guard guard(m_lock);
    m_fence = std::move(fence);
}

} // namespace OrvoKeyboardHelper
