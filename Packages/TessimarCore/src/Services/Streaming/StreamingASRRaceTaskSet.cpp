#include <TessimarCore/Services/Streaming/StreamingASRRaceTaskSet.h>

namespace TessimarCore {

void StreamingASRRaceTaskSet::append(CommonKit::TaskHandle task) {
    const std::lock_guard guard(m_lock);
    m_tasks.push_back(std::move(task));
}

void StreamingASRRaceTaskSet::cancelAll() {
    std::vector<CommonKit::TaskHandle> taken;
    {
        const std::lock_guard guard(m_lock);
        m_didFinish = true;
        taken.swap(m_tasks);
    }
    for (const auto& task : taken)
        task.cancel();
}

bool StreamingASRRaceTaskSet::markTaskEnded() {
    const std::lock_guard guard(m_lock);
    if (m_didFinish)
        return false;
    --m_remainingTasks;
    if (m_remainingTasks > 0)
        return false;
    m_didFinish = true;
    return true;
}

bool StreamingASRRaceTaskSet::didFinish() const {
    const std::lock_guard guard(m_lock);
    return m_didFinish;
}

int StreamingASRRaceTaskSet::remainingTasks() const {
    const std::lock_guard guard(m_lock);
    return m_remainingTasks;
}

} // namespace TessimarCore
