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

// The session bus that an environment names: its DBUS_SESSION_BUS_ADDRESS, or the bus in its runtime
// folder that the D-Bus libraries fall back to without one. A guid is left out: one bus may be named with
// it or without.
QByteArray sessionBus(const QByteArray& address, const QByteArray& runtimeFolder) {
    if (address.isEmpty())
        return runtimeFolder.isEmpty() ? QByteArray() : "unix:path=" + runtimeFolder + "/bus";
    QList<QByteArray> parts = address.split(',');
    parts.removeIf([](const QByteArray& part) { return part.startsWith("guid="); });
    return parts.join(',');
}

QByteArray thisSessionBus() {
    return sessionBus(qgetenv("DBUS_SESSION_BUS_ADDRESS"), qgetenv("XDG_RUNTIME_DIR"));
}

// The session bus of another process, from the environment it started with; nothing when that cannot be
// read.
std::optional<QByteArray> sessionBusOf(pid_t pid) {
    QFile file(QStringLiteral("/proc/%1/environ").arg(pid));
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    QByteArray address;
    QByteArray runtimeFolder;
    for (const QByteArray& entry : file.readAll().split('\0')) {
        const qsizetype equals = entry.indexOf('=');
        const QByteArray name = entry.left(equals);
        if (name == "DBUS_SESSION_BUS_ADDRESS")
            address = entry.mid(equals + 1);
        else if (name == "XDG_RUNTIME_DIR")
            runtimeFolder = entry.mid(equals + 1);
    }
    return sessionBus(address, runtimeFolder);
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

bool RunningHelperProcesses::isThisSessionsHelper(pid_t pid, const QByteArray& bus) const {
    return runsExecutable(pid) && sessionBusOf(pid) == bus;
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
        const QByteArray bus = thisSessionBus();
        const QStringList entries =
            QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
        for (const QString& entry : entries) {
            bool numeric = false;
            const pid_t pid = pid_t(entry.toInt(&numeric));
            if (!numeric || pid == self || !ownedByThisUser(pid) || !isThisSessionsHelper(pid, bus))
                continue;
            // Held first, then confirmed: the pid now names this process until the handle closes.
            std::optional<ProcessHandle> process = ProcessHandle::open(pid);
            if (process && isThisSessionsHelper(pid, bus))
                add(std::move(process));
        }
    }
    QDBusConnection bus = m_bus;
    add(BusNameOwner::openOtherProcess(bus, m_identity.busName));
    return running;
}

} // namespace OrvoKeyboard
