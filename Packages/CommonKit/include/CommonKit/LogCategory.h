#pragma once

#include <QString>

namespace CommonKit {

// The component a log entry comes from. Components name their own categories freely; the standard ones
// are offered as functions.
struct LogCategory {
    QString name;

    static const LogCategory& app();
    static const LogCategory& network();
    static const LogCategory& database();
    static const LogCategory& ui();
    static const LogCategory& auth();
    static const LogCategory& analytics();

    friend bool operator==(const LogCategory&, const LogCategory&) = default;
};

} // namespace CommonKit
