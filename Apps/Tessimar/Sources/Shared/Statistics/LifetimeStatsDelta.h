#pragma once

#include <QtGlobal>

namespace OrvoKeyboard {

// Signed changes of the six lifetime totals; never sanitised.
struct LifetimeStatsDelta {
    double totalRecordingTimeDelta = 0;
    qint64 totalWordCountDelta = 0;
    qint64 totalTranscriptionsDelta = 0;
    double dictationRecordingTimeDelta = 0;
    qint64 dictationWordCountDelta = 0;
    qint64 dictationTranscriptionsDelta = 0;

    friend bool operator==(const LifetimeStatsDelta&, const LifetimeStatsDelta&) = default;
};

} // namespace OrvoKeyboard
