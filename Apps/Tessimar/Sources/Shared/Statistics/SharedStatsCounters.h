#pragma once

#include <QtGlobal>

namespace CommonSettings {
class UserDefaults;
}

namespace OrvoKeyboard {

struct StatsAggregates;

// The eight usage counters of the shared settings as one value: the four totals with time saved, and the
// same for dictation. Time saved is always derived from its word count, never read.
struct SharedStatsCounters {
    double totalRecordingTime = 0;
    qint64 totalWordCount = 0;
    qint64 totalTranscriptions = 0;
    qint64 timeSavedMinutes = 0;
    double dictationRecordingTime = 0;
    qint64 dictationWordCount = 0;
    qint64 dictationTranscriptions = 0;
    qint64 dictationTimeSavedMinutes = 0;

    // Missing keys read as zero; no lock is taken.
    static SharedStatsCounters read(const CommonSettings::UserDefaults& defaults);
    static SharedStatsCounters from(const StatsAggregates& aggregates);

    // Each sum taken from its counter, never below zero (a time that is not a number becomes 0); both
    // time-saved values derived from the new word counts.
    SharedStatsCounters subtracting(const StatsAggregates& deleted) const;

    // Inside a statistics transaction: the eight counters and the revision plus one (wrapping), in one
    // write of the file.
    void write(CommonSettings::UserDefaults& defaults) const;
};

} // namespace OrvoKeyboard
