#include <Shared/InterProcess/BusNameOwner.h>
#include <Shared/InterProcess/HelperExecutable.h>
#include <Shared/InterProcess/InterProcessChannel.h>
#include <Shared/InterProcess/RunningHelperProcesses.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <sys/stat.h>
#include <unistd.h>

namespace OrvoKeyboard {

namespace {

const QString replacedMark = QStringLiteral(" (deleted)");

bool ownedByThisUser(pid_t pid) {
    struct stat status {};
    return ::stat(QByteArray("/proc/" + QByteArray::number(pid)).constData(), &status) == 0 &&
           status.st_uid == ::getuid();
}

} // namespace

RunningHelperProcesses::Identity RunningHelperProcesses::helper() {
    const auto location = HelperExecutable::find();
    return {location ? std::optional(location->path) : std::nullopt,
            InterProcessChannel::busName(InterProcessChannel::Role::helperApplication)};
}

RunningHelperProcesses::RunningHelperProcesses(Identity identity, QDBusConnection bus)
    : m_identity(std::move(identity))
    , m_bus(std::move(bus)) {
    if (m_identity.executablePath) {
        const QString canonical = QFileInfo(*m_identity.executablePath).canonicalFilePath();
        if (!canonical.isEmpty())
            m_identity.executablePath = canonical;
    }
}

std::optional<QString> RunningHelperProcesses::executableOf(pid_t pid) {
    QString target = QFile::symLinkTarget(QStringLiteral("/proc/%1/exe").arg(pid));
    if (target.isEmpty())
        return std::nullopt;
    if (target.endsWith(replacedMark))
        target.chop(replacedMark.size());
    return target;
}

bool RunningHelperProcesses::runsExecutable(pid_t pid) const {
    return m_identity.executablePath && executableOf(pid) == m_identity.executablePath;
}

std::vector<std::shared_ptr<ProcessHandle>> RunningHelperProcesses::list() const {
    std::vector<std::shared_ptr<ProcessHandle>> running;
    const auto add = [&running](std::optional<ProcessHandle> process) {
        if (!process || process->hasExited())
            return;
        const pid_t pid = process->pid();
        if (std::none_of(running.begin(), running.end(),
                         [pid](const auto& held) { return held->pid() == pid; }))
            running.push_back(std::make_shared<ProcessHandle>(std::move(*process)));
    };
    if (m_identity.executablePath) {
        const pid_t self = ::getpid();
        const QStringList entries =
            QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
        for (const QString& entry : entries) {
            bool numeric = false;
            const pid_t pid = pid_t(entry.toInt(&numeric));
            if (!numeric || pid == self || !ownedByThisUser(pid) || !runsExecutable(pid))
                continue;
            // Held first, then confirmed: the pid now names this process until the handle closes.
            std::optional<ProcessHandle> process = ProcessHandle::open(pid);
            if (process && runsExecutable(pid))
                add(std::move(process));
        }
    }
    QDBusConnection bus = m_bus;
    add(BusNameOwner::openOtherProcess(bus, m_identity.busName));
    return running;
}

} // namespace OrvoKeyboard
