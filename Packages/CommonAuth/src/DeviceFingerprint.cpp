#include <CommonAuth/DeviceFingerprint.h>
#include <CommonAuth/DeviceInfoProvider.h>
#include <CommonAuth/PowSolver.h>

#include <QFile>
#include <QMessageAuthenticationCode>

#include <sys/utsname.h>

namespace CommonAuth {
namespace {

// Keyed with the machine identifier, as systemd recommends for identifiers derived from it, so the value
// cannot be matched with what other programs derive.
const QByteArray applicationKeyId = QByteArrayLiteral("org.orvokeyboard.device-fingerprint.v1");

} // namespace

QString DeviceFingerprint::generate() {
    return compose(machineName(), DeviceInfoProvider::systemVersion(), machineIdDigest(readMachineId()));
}

QString DeviceFingerprint::compose(const QString& machineName, const QString& systemVersion,
                                   const QString& machineIdDigest) {
    QString joined = machineName + QLatin1Char('|') + systemVersion;
    if (!machineIdDigest.isEmpty())
        joined += QLatin1Char('|') + machineIdDigest;
    return PowSolver::sha256Hex(joined.toUtf8());
}

QString DeviceFingerprint::machineIdDigest(const QByteArray& machineId) {
    if (machineId.isEmpty())
        return {};
    return QString::fromLatin1(
        QMessageAuthenticationCode::hash(applicationKeyId, machineId, QCryptographicHash::Sha256).toHex());
}

QString DeviceFingerprint::machineName() {
    struct utsname system {};
    if (::uname(&system) != 0)
        return {};
    return QString::fromLatin1(system.machine);
}

QByteArray DeviceFingerprint::readMachineId() {
    for (const char* path : {"/etc/machine-id", "/var/lib/dbus/machine-id"}) {
        QFile file(QString::fromLatin1(path));
        if (file.open(QIODevice::ReadOnly)) {
            const QByteArray id = file.readAll().trimmed();
            if (!id.isEmpty())
                return id;
        }
    }
    return {};
}

} // namespace CommonAuth
