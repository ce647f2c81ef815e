#pragma once

#include <CommonKit/TaskLauncher.h>

#include <mutex>
#include <vector>

namespace TessimarCore {

// The racing tasks of one stop. The race ends once: when the last task has ended (that task then
// finishes the signal stream), or when the deciding loop cancels everything first. Tasks are cancelled
// outside the lock.
class StreamingASRRaceTaskSet {
public:
    explicit StreamingASRRaceTaskSet(int taskCount)
        : m_remainingTasks(taskCount) {}
    StreamingASRRaceTaskSet(const StreamingASRRaceTaskSet&) = delete;
    StreamingASRRaceTaskSet& operator=(const StreamingASRRaceTaskSet&) = delete;

    void append(CommonKit::TaskHandle task);
    // Ends the race and cancels every task registered so far, each once.
    void cancelAll();
    // A racing task ended. True for the task that ended the race by being the last; that task finishes
    // the signal stream. False once the race is over.
    bool markTaskEnded();

    bool didFinish() const;
    int remainingTasks() const;

private:
    mutable std::mutex m_lock;
    std::vector<CommonKit::TaskHandle> m_tasks;
    int m_remainingTasks;
    bool m_didFinish = false;
};

} // namespace TessimarCore
