#pragma once

#include <Shared/Persistence/Entity.h>
#include <Shared/Statistics/LifetimeStatsDelta.h>

#include <QUuid>

namespace OrvoKeyboard {

// One pending change of the lifetime totals, written by the helper's history commit and folded into the
// totals row later. Never changed after insertion.
struct LifetimeStatsMutation {
    QUuid id;
    double totalRecordingTimeDelta = 0;
    qint64 totalWordCountDelta = 0;
    qint64 totalTranscriptionsDelta = 0;
    double dictationRecordingTimeDelta = 0;
    qint64 dictationWordCountDelta = 0;
    qint64 dictationTranscriptionsDelta = 0;

    LifetimeStatsMutation() = default;
    LifetimeStatsMutation(QUuid id, const LifetimeStatsDelta& delta);

    LifetimeStatsDelta delta() const;

    static const Entity<LifetimeStatsMutation>& entity();
};

} // namespace OrvoKeyboard
