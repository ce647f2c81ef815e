#include <Shared/InterProcess/BusNameOwner.h>
#include <Shared/InterProcess/OutputRecoveryBusName.h>

#include <MainApp/Services/HelperProcessWatch.h>
#include <algorithm>

namespace OrvoKeyboard {

HelperProcessWatch::HelperProcessWatch(RunningHelperProcesses helpers, QObject* parent)
    : QObject(parent)
    , m_helpers(std::move(helpers)) {}

HelperProcessWatch::~HelperProcessWatch() = default;

void HelperProcessWatch::start() {
    if (m_busName)
        return;
    m_busName = std::make_unique<QDBusServiceWatcher>(m_helpers.identity().busName, m_helpers.bus(),
                                                      QDBusServiceWatcher::WatchForOwnerChange);
    connect(m_busName.get(), &QDBusServiceWatcher::serviceOwnerChanged, this,
            [this](const QString& name, const QString&, const QString& newOwner) {
                if (!newOwner.isEmpty()) {
                    QDBusConnection bus = m_helpers.bus();
                    if (std::optional<ProcessHandle> owner = BusNameOwner::openOtherProcess(bus, name))
                        watch(std::make_shared<ProcessHandle>(std::move(*owner)));
                }
                Q_EMIT busNameOwnerChanged(!newOwner.isEmpty());
            });
    const QString outputWatchName = OutputRecoveryBusName::beside(m_helpers.identity().busName);
    m_outputWatchName = std::make_unique<QDBusServiceWatcher>(outputWatchName, m_helpers.bus(),
                                                              QDBusServiceWatcher::WatchForOwnerChange);
    connect(m_outputWatchName.get(), &QDBusServiceWatcher::serviceOwnerChanged, this, [this] {
        followOutputWatcher();
        Q_EMIT outputWatchChanged(outputsWatched());
    });
    watchRunning();
    followOutputWatcher();
}

void HelperProcessWatch::followOutputWatcher() {
    m_outputWatcher.reset();
    QDBusConnection bus = m_helpers.bus();
    if (std::optional<ProcessHandle> process =
            BusNameOwner::openOtherProcess(bus, OutputRecoveryBusName::beside(m_helpers.identity().busName)))
        m_outputWatcher = std::make_shared<ProcessHandle>(std::move(*process));
}

void HelperProcessWatch::watchRunning() {
    for (std::shared_ptr<ProcessHandle>& process : m_helpers.list())
        watch(std::move(process));
}

void HelperProcessWatch::watch(std::shared_ptr<ProcessHandle> process, Ownership ownership) {
    if (!process || process->fd() < 0)
        return;
    const pid_t pid = process->pid();
    if (std::any_of(m_held.begin(), m_held.end(),
                    [pid](const Held& held) { return held.process->pid() == pid; }))
        return;
    auto notifier = std::make_unique<QSocketNotifier>(process->fd(), QSocketNotifier::Read);
    connect(notifier.get(), &QSocketNotifier::activated, this, [this, pid] { processEnded(pid); });
    m_held.push_back({std::move(process), std::move(notifier), ownership});
}

void HelperProcessWatch::processEnded(pid_t pid) {
    const auto held = std::find_if(m_held.begin(), m_held.end(),
                                   [pid](const Held& entry) { return entry.process->pid() == pid; });
    if (held == m_held.end())
        return;
    // Deleted on a later turn: this runs inside the notifier's own signal.
    held->notifier->setEnabled(false);
    held->notifier.release()->deleteLater();
    const std::optional<ProcessHandle::Exit> exit =
        held->ownership == Ownership::child ? held->process->reap() : std::nullopt;
    m_held.erase(held);
    Q_EMIT ended(pid, exit);
}

bool HelperProcessWatch::outputsWatched() const {
    return m_outputWatcher && !m_outputWatcher->hasExited();
}

bool HelperProcessWatch::holdsRunningHelper() const {
    return std::any_of(m_held.begin(), m_held.end(),
                       [](const Held& held) { return !held.process->hasExited(); });
}

} // namespace OrvoKeyboard
