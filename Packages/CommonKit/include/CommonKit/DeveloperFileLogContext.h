#pragma once

#include <QString>
#include <QUuid>

namespace CommonKit {

// The identity of one logging process, written into every session header of the developer log file.
struct DeveloperFileLogContext {
    QString processRole;
    QString appVersion;
    QString buildNumber;
    QUuid processSessionID;

    friend bool operator==(const DeveloperFileLogContext&, const DeveloperFileLogContext&) = default;
};

// One entry handed to the developer log file: the formatted time, the per-process sequence number and
// the already sanitised body.
struct DeveloperFileLogEntry {
    QString timestamp;
    quint64 sequence = 0;
    QString message;
};

} // namespace CommonKit
