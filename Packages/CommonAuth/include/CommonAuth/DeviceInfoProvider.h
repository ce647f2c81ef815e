#pragma once

#include <CommonAuth/DeviceInfoPayload.h>
#include <CommonKit/BundleInfo.h>

#include <QString>

namespace CommonAuth {

// The device facts of this program on this computer, named as the system names itself.
class DeviceInfoProvider {
public:
    // The device type sign-in requests carry: the service knows the desktop programs by "mac" and may
    // refuse another value. The real system is told by the fields that describe it (the system version,
    // the device name).
    static QString deviceType() { return QStringLiteral("mac"); }
    // The distribution's own name and release ("Debian GNU/Linux 12 (bookworm)").
    static QString systemVersion();

    static DeviceInfoPayload getDeviceInfo();
    // The same from a given program identity (for programs without one, "unknown" versions).
    static DeviceInfoPayload deviceInfo(const CommonKit::BundleInfo& bundle);
};

} // namespace CommonAuth
