#pragma once

#include <Shared/Statistics/LifetimeStatsDelta.h>

#include <QtGlobal>

namespace OrvoKeyboard {

// The six lifetime usage totals: all counted records, and the dictation-only part of them.
struct LifetimeStatsSnapshot {
    double totalRecordingTime = 0;
    qint64 totalWordCount = 0;
    qint64 totalTranscriptions = 0;
    double dictationRecordingTime = 0;
    qint64 dictationWordCount = 0;
    qint64 dictationTranscriptions = 0;

    // Times that are not finite or negative, and negative counts, become 0; each total is raised to its
    // dictation-only part. Idempotent.
    LifetimeStatsSnapshot sanitized() const;
    // Each field plus its change, not sanitised.
    LifetimeStatsSnapshot adding(const LifetimeStatsDelta& delta) const;

    // Times compare numerically, so a NaN time equals nothing.
    friend bool operator==(const LifetimeStatsSnapshot&, const LifetimeStatsSnapshot&) = default;
};

} // namespace OrvoKeyboard
