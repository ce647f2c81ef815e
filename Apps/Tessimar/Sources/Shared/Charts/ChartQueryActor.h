#pragma once

#include <Shared/Charts/ChartCalendar.h>
#include <Shared/Charts/HourlyUsage.h>

#include <QCoroTask>
#include <QDateTime>
#include <QList>

#include <memory>
#include <optional>

namespace OrvoKeyboard {

class ModelContainer;
class ModelContext;

// Runs the usage chart's store queries on the thread pool, each in a model context of its own on the
// container, and hands back values only: the records never leave that thread. A failed fetch counts as no
// records (zeros, no earlier day, no earliest date, no speaking minutes); nothing is logged or shown.
class ChartQueryActor {
public:
    struct ChartUpdate {
        // Hours 0 to 23 in order.
        QList<HourlyUsage> hourly;
        qint64 totalSeconds = 0;
        qint64 totalWords = 0;
        // A dictation exists before the start of the day.
        bool canGoBack = false;
        // The creation time of the earliest dictation in the store.
        std::optional<QDateTime> earliestDate;

        friend bool operator==(const ChartUpdate&, const ChartUpdate&) = default;
    };

    explicit ChartQueryActor(std::shared_ptr<ModelContainer> container);

    // The day from `startOfDay` (included) to `endOfDay` (excluded) that `date` falls on.
    QCoro::Task<ChartUpdate> chartUpdate(QDateTime startOfDay, QDateTime endOfDay, QDateTime date,
                                         ChartCalendar calendar) const;
    // Whole minutes of speech in the hour before `now`, over the records saved from `cutoff` on.
    QCoro::Task<qint64> recentSpeakingMinutes(QDateTime cutoff, QDateTime now) const;

    // The same, on the calling thread.
    ChartUpdate chartUpdateNow(const QDateTime& startOfDay, const QDateTime& endOfDay, const QDateTime& date,
                               const ChartCalendar& calendar) const;
    qint64 recentSpeakingMinutesNow(const QDateTime& cutoff, const QDateTime& now) const;

private:
    // "Dictation" counts as its stored mode or as no mode at all; any other mode does not.
    static bool hasDictationRecord(ModelContext& context, const QDateTime& before);
    static std::optional<QDateTime> earliestDictationDate(ModelContext& context);

    std::shared_ptr<ModelContainer> m_container;
};

} // namespace OrvoKeyboard
