#pragma once

#include <Shared/Charts/ChartCalendar.h>
#include <Shared/Charts/HourlyUsage.h>

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QString>
#include <QVariantList>

#include <functional>

namespace OrvoKeyboard {

// The dashboard's card of one day: the day's label between the two chevrons, its totals, and the bars of
// its hours or a note that the day holds nothing. The card keeps no state of its own: the page hands it the
// day's figures with the current time, and every presentation value is derived from them again. The
// previous-day chevron works while an earlier dictation exists, the next-day one unless the day is today.
// Main thread.
class DailyUsageChartCardViewModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString dateLabel READ dateLabel NOTIFY changed)
    Q_PROPERTY(bool canGoBack READ canGoBack NOTIFY changed)
    Q_PROPERTY(bool canGoForward READ canGoForward NOTIFY changed)
    Q_PROPERTY(bool showsTotals READ showsTotals NOTIFY changed)
    Q_PROPERTY(bool showsChart READ showsChart NOTIFY changed)
    Q_PROPERTY(QString totalValue READ totalValue NOTIFY changed)
    Q_PROPERTY(QString totalUnit READ totalUnit NOTIFY changed)
    // The word total's parts, each "value" and "isUnit".
    Q_PROPERTY(QVariantList wordParts READ wordParts NOTIFY changed)
    Q_PROPERTY(QString emptyText READ emptyText NOTIFY changed)
    // The minutes of hours 0 to 23, each bar at its hour; an hour the data lacks stands at 0.
    Q_PROPERTY(QVariantList hourlyMinutes READ hourlyMinutes NOTIFY changed)
    // The largest bar, at least one minute: the top of the scale.
    Q_PROPERTY(double scaleMaximum READ scaleMaximum NOTIFY changed)
    Q_PROPERTY(bool animatesChanges READ animatesChanges NOTIFY changed)
    // What a screen reader says for the chevrons.
    Q_PROPERTY(QString previousDayName READ previousDayName CONSTANT)
    Q_PROPERTY(QString nextDayName READ nextDayName CONSTANT)

public:
    // What the page passes in.
    struct Input {
        QList<HourlyUsage> hourlyData;
        qint64 totalSeconds = 0;
        qint64 totalWords = 0;
        // The day's data has not been loaded once yet.
        bool isLoading = true;
        // Any time inside the day shown.
        QDateTime selectedDate;
        bool canGoBack = false;
        // The bars' change is animated.
        bool animated = false;
    };

    DailyUsageChartCardViewModel(std::function<void()> onPreviousDay, std::function<void()> onNextDay,
                                 QObject* parent = nullptr);

    // Derives everything again for `now` in `calendar`, in the locale's language.
    void update(Input input, const QDateTime& now, const ChartCalendar& calendar);

    // The day holds something: seconds, words, or a bar above zero.
    static bool hasData(const Input& input);
    // "Today", "Yesterday" or the abbreviated month and day, without a year.
    static QString dateLabel(const QDateTime& selectedDate, const QDateTime& now,
                             const ChartCalendar& calendar);

    QString dateLabel() const { return m_dateLabel; }
    bool canGoBack() const { return m_input.canGoBack; }
    bool canGoForward() const { return !m_isToday; }
    bool showsTotals() const { return m_hasData; }
    bool showsChart() const { return m_hasData || m_input.isLoading; }
    QString totalValue() const { return m_totalValue; }
    QString totalUnit() const { return m_totalUnit; }
    QVariantList wordParts() const { return m_wordParts; }
    QString emptyText() const;
    QVariantList hourlyMinutes() const;
    double scaleMaximum() const;
    bool animatesChanges() const { return m_input.animated; }
    QString previousDayName() const;
    QString nextDayName() const;

    // The chevrons; a disabled one does nothing.
    Q_INVOKABLE void previousDay();
    Q_INVOKABLE void nextDay();

Q_SIGNALS:
    void changed();

private:
    std::function<void()> m_onPreviousDay;
    std::function<void()> m_onNextDay;
    Input m_input;
    bool m_isToday = true;
    bool m_hasData = false;
    QString m_dateLabel;
    QString m_totalValue;
    QString m_totalUnit;
    QVariantList m_wordParts;
};

} // namespace OrvoKeyboard
