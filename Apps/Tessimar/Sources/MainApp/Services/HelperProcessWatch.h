#pragma once

#include <Shared/InterProcess/ProcessHandle.h>
#include <Shared/InterProcess/RunningHelperProcesses.h>

#include <QDBusServiceWatcher>
#include <QObject>
#include <QSocketNotifier>

#include <memory>
#include <optional>
#include <vector>

namespace OrvoKeyboard {

// The helper processes this program knows of, watched for as long as it runs: the one it launched, those
// it found running, and every process that comes to own the helper's bus name. Each is held through a
// pidfd, which becomes readable the moment its process ends, so an end is seen at once whoever caused it
// and whether or not the process said goodbye on the bus. A child of this program is reaped as it ends,
// which tells how it ended; of another process nothing tells. It also follows which helper watches the
// outputs (OutputRecoveryBusName), held the same way. Main thread only.
class HelperProcessWatch : public QObject {
    Q_OBJECT

public:
    explicit HelperProcessWatch(RunningHelperProcesses helpers, QObject* parent = nullptr);
    ~HelperProcessWatch() override;

    // Follows the helper's bus name from now on and holds every helper process that runs now.
    void start();
    bool isStarted() const { return m_busName != nullptr; }
    enum class Ownership { other, child };
    // Holds `process` until it ends; a process held already is not held twice.
    void watch(std::shared_ptr<ProcessHandle> process, Ownership ownership = Ownership::other);
    // Whether a process it holds has not ended.
    bool holdsRunningHelper() const;
    // Whether a helper that watches the outputs runs: the owner of the output-recovery name has not ended.
    bool outputsWatched() const;

Q_SIGNALS:
    // A held process ended (its pidfd became readable); how, for a child.
    void ended(qint64 processIdentifier, std::optional<OrvoKeyboard::ProcessHandle::Exit> exit);
    // The helper's bus name was taken (`owned`) or given up.
    void busNameOwnerChanged(bool owned);
    // A helper came to watch the outputs, or the one that did stopped.
    void outputWatchChanged(bool watched);

private:
    struct Held {
        std::shared_ptr<ProcessHandle> process;
        std::unique_ptr<QSocketNotifier> notifier;
        Ownership ownership = Ownership::other;
    };

    void watchRunning();
    // Holds the process that owns the output-recovery name now, if any.
    void followOutputWatcher();
    void processEnded(pid_t pid);

    RunningHelperProcesses m_helpers;
    std::unique_ptr<QDBusServiceWatcher> m_busName;
    std::unique_ptr<QDBusServiceWatcher> m_outputWatchName;
    // The process that owns the output-recovery name, none while nobody does.
    std::shared_ptr<ProcessHandle> m_outputWatcher;
    std::vector<Held> m_held;
};

} // namespace OrvoKeyboard
