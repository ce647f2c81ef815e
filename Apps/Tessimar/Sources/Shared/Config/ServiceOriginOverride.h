#pragma once

#include <CommonKit/BundleInfo.h>

#include <QProcessEnvironment>
#include <QStringList>

namespace OrvoKeyboard {

// Development builds only: lets a test point a program at stand-in services. The environment variable
// "ORVO_SERVICE_ORIGINS" holds a JSON object of service-origin keys of the information dictionary
// ("OrvoAPIOrigin", ...) and http or https origins; each program applies it to its bundle information
// before BundleInfo::setMain. A release build compiles the override out and never reads the variable.
class ServiceOriginOverride {
public:
    ServiceOriginOverride() = delete;

    static inline const QString environmentVariable = QStringLiteral("ORVO_SERVICE_ORIGINS");

    // The keys an override may set; any other key is ignored.
    static const QStringList& keys();

    // `info` with the origins of `environment` in its information dictionary. Unknown keys and values
    // that are not a bare http or https origin are ignored with a warning; a value that is not a JSON
    // object changes nothing.
    static CommonKit::BundleInfo
    applied(CommonKit::BundleInfo info,
            const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment());
};

} // namespace OrvoKeyboard
