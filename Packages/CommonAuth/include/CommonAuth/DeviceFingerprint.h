#pragma once

#include <QByteArray>
#include <QString>

namespace CommonAuth {

// A stable fingerprint of this computer and its system release, sent with every sign-in. The machine
// identifier enters it only as a keyed digest specific to this program, never as it is.
class DeviceFingerprint {
public:
    // 64 lower-case hexadecimal characters.
    static QString generate();
    // The digest of the parts; `generate()` passes the hardware machine name (uname), the system's
    // version text and the machine identifier digest.
    static QString compose(const QString& machineName, const QString& systemVersion,
                           const QString& machineIdDigest);
    // HMAC-SHA256 of this program's fixed identifier keyed with the machine identifier, in hexadecimal;
    // empty when there is no machine identifier.
    static QString machineIdDigest(const QByteArray& machineId);

private:
    static QString machineName();
    static QByteArray readMachineId();
};

} // namespace CommonAuth
