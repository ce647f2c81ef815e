#include <Shared/InterProcess/BusNameOwner.h>

#include <QDBusConnectionInterface>
#include <QDBusReply>

#include <unistd.h>

namespace OrvoKeyboard::BusNameOwner {

std::optional<pid_t> otherProcess(QDBusConnection& bus, const QString& busName) {
    if (!bus.isConnected() || !bus.interface())
        return std::nullopt;
    const QDBusReply<uint> pid = bus.interface()->servicePid(busName);
    if (!pid.isValid() || pid.value() == 0 || pid_t(pid.value()) == ::getpid())
        return std::nullopt;
    return pid_t(pid.value());
}

std::optional<ProcessHandle> openOtherProcess(QDBusConnection& bus, const QString& busName) {
    const std::optional<pid_t> running = otherProcess(bus, busName);
    if (!running)
        return std::nullopt;
    std::optional<ProcessHandle> process = ProcessHandle::open(*running);
    if (!process || otherProcess(bus, busName) != running)
        return std::nullopt;
    return process;
}

} // namespace OrvoKeyboard::BusNameOwner
