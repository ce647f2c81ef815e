#pragma once

#include <QCoroTask>
#include <QString>

#include <optional>

namespace OrvoKeyboard {

// Prepares the lifetime totals row from the history and the review evidence, under the statistics lock.
// For now there is no row to build: preparation only checks that the lock can be taken.
class LifetimeStatsMigrationActor {
public:
    // Throws SharedStatsMutationError when the lock at `lockURL` (the default lock when nothing is given)
    // cannot be taken.
    QCoro::Task<> prepare(std::optional<QString> lockURL = std::nullopt);
};

} // namespace OrvoKeyboard
