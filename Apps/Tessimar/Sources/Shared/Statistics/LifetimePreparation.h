#pragma once

#include <CommonKit/CancellationToken.h>
#include <Shared/Statistics/LifetimeStatsSnapshot.h>

#include <QCoroTask>
#include <QString>

#include <functional>

namespace OrvoKeyboard {

// One lifetime preparation of either policy, which the statistics service runs with its bounded retries,
// publishes and announces.
struct LifetimePreparation {
    // One attempt: the totals, or an error. CommonKit::CancelledError ends the preparation without a log
    // line.
    std::function<QCoro::Task<LifetimeStatsSnapshot>(CommonKit::CancellationToken)> attempt;
    // Runs on the main thread after an attempt succeeded while the preparation is still current, before
    // its totals are published.
    std::function<void()> committed;
    // Logged with the last error once every attempt failed.
    QString failureLine;
};

} // namespace OrvoKeyboard
