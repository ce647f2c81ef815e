#pragma once

#include <QUrl>

namespace CommonAuth {

// The addresses among the service clients' initial values. Hosts are build settings: a key of the
// program's information dictionary ("OrvoAPIOrigin", "OrvoRegionPingCNOrigin",
// "OrvoRegionPingGlobalOrigin"), else the built-in origin; the paths are fixed.
struct ServiceClientDefaults {
    // The primary service base address, path "/api/internal/v1".
    static QUrl primaryServiceBaseURL();
    // The two regional latency probes, path "/ping".
    static QUrl cnPingEndpoint();
    static QUrl globalPingEndpoint();
};

} // namespace CommonAuth
