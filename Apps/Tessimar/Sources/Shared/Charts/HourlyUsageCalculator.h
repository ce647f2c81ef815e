#pragma once

#include <Shared/Charts/ChartCalendar.h>
#include <Shared/Charts/HourlyUsage.h>

#include <QDateTime>
#include <QList>

#include <memory>
#include <vector>

namespace OrvoKeyboard {

struct TranscriptionRecord;

// Turns history records into the day chart's figures and the voice-rest hint's speaking minutes. A record's
// creation time is the end of its speech; its speaking time is its duration when that is finite and
// positive, at most 599 s, else 0.
class HourlyUsageCalculator {
public:
    HourlyUsageCalculator() = delete;

    struct ChartData {
        // Hours 0 to 23 in order.
        QList<HourlyUsage> hourly;
        // The summed seconds, truncated toward zero.
        qint64 totalSeconds = 0;
        qint64 totalWords = 0;

        friend bool operator==(const ChartData&, const ChartData&) = default;
    };

    static constexpr double maximumSpeakingSeconds = 599;

    static double speakingSeconds(const TranscriptionRecord& record);
    // 24 hours of nothing.
    static QList<HourlyUsage> emptyDay();

    // The records of the day `date` falls on that count toward dictation statistics (no status, not an
    // edit): each record's whole speaking time in the hour it was saved in, its words in the total even
    // when it has no speaking time.
    static ChartData chartData(const std::vector<std::shared_ptr<TranscriptionRecord>>& records,
                               const QDateTime& date, const ChartCalendar& calendar);
    // Whole minutes of speech in the hour before `now`, every record counted (edits and failures too):
    // the part of each record's speech that lies in that hour, overlapping speeches each in full.
    static qint64 recentSpeakingMinutes(const std::vector<std::shared_ptr<TranscriptionRecord>>& records,
                                        const QDateTime& now);
};

} // namespace OrvoKeyboard
