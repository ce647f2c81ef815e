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

    LifetimeStatsDelta& operator+=(const LifetimeStatsDelta& other) {
        totalRecordingTimeDelta += other.totalRecordingTimeDelta;
        totalWordCountDelta += other.totalWordCountDelta;
        totalTranscriptionsDelta += other.totalTranscriptionsDelta;
        dictationRecordingTimeDelta += other.dictationRecordingTimeDelta;
        dictationWordCountDelta += other.dictationWordCountDelta;
        dictationTranscriptionsDelta += other.dictationTranscriptionsDelta;
        return *this;
    }

    friend bool operator==(const LifetimeStatsDelta&, const LifetimeStatsDelta&) = default;
};

} // namespace OrvoKeyboard
