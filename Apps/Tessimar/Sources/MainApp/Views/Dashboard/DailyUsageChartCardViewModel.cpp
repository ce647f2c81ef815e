#include <Shared/Statistics/StatsFormatter.h>
#include <TessimarCore/Models/LocalizedStrings.h>

#include <MainApp/Views/Dashboard/DailyUsageChartCardViewModel.h>
#include <MainApp/Views/Dashboard/MonthDayFormatter.h>
#include <algorithm>

namespace OrvoKeyboard {

namespace {

using TessimarCore::LocalizedStrings;

// The x axis always spans the hours 0 to 23.
constexpr qint64 hoursPerDay = 24;

} // namespace

DailyUsageChartCardViewModel::DailyUsageChartCardViewModel(std::function<void()> onPreviousDay,
                                                           std::function<void()> onNextDay, QObject* parent)
    : QObject(parent)
    , m_onPreviousDay(std::move(onPreviousDay))
    , m_onNextDay(std::move(onNextDay)) {}

bool DailyUsageChartCardViewModel::hasData(const Input& input) {
    return input.totalSeconds > 0 || input.totalWords > 0 ||
           std::any_of(input.hourlyData.begin(), input.hourlyData.end(),
                       [](const HourlyUsage& hour) { return hour.minutes > 0; });
}

QString DailyUsageChartCardViewModel::dateLabel(const QDateTime& selectedDate, const QDateTime& now,
                                                const ChartCalendar& calendar) {
    if (calendar.isSameDay(selectedDate, now))
        return LocalizedStrings::localized(QStringLiteral("ios.home.chart.today"));
    const QDate day = calendar.day(selectedDate);
    if (day == calendar.day(now).addDays(-1))
        return LocalizedStrings::localized(QStringLiteral("ios.home.chart.yesterday"));
    return MonthDayFormatter::format(day);
}

void DailyUsageChartCardViewModel::update(Input input, const QDateTime& now, const ChartCalendar& calendar) {
    m_input = std::move(input);
    m_isToday = calendar.isSameDay(m_input.selectedDate, now);
    m_hasData = hasData(m_input);
    m_dateLabel = dateLabel(m_input.selectedDate, now, calendar);
    const StatsFormatter::ChartTotal total = StatsFormatter::formatChartTotal(m_input.totalSeconds);
    m_totalValue = total.value;
    m_totalUnit = total.unit;
    m_wordParts.clear();
    for (const FormattedTime::Component& part :
         StatsFormatter::formatWordCount(m_input.totalWords).components)
        m_wordParts.append(
            QVariantMap{{QStringLiteral("value"), part.value}, {QStringLiteral("isUnit"), part.isUnit}});
    Q_EMIT changed();
}

QString DailyUsageChartCardViewModel::emptyText() const {
    return LocalizedStrings::localized(m_isToday ? QStringLiteral("ios.home.chart.empty")
                                                 : QStringLiteral("ios.home.chart.empty.past"));
}

QString DailyUsageChartCardViewModel::previousDayName() const {
    return LocalizedStrings::localized(QStringLiteral("dashboard.chart.previousDay"));
}

QString DailyUsageChartCardViewModel::nextDayName() const {
    return LocalizedStrings::localized(QStringLiteral("dashboard.chart.nextDay"));
}

QVariantList DailyUsageChartCardViewModel::hourlyMinutes() const {
    QVariantList minutes(hoursPerDay, 0.0);
    for (const HourlyUsage& hour : m_input.hourlyData)
        if (hour.hour >= 0 && hour.hour < hoursPerDay)
            minutes[hour.hour] = hour.minutes;
    return minutes;
}

double DailyUsageChartCardViewModel::scaleMaximum() const {
    double maximum = 1;
    for (const HourlyUsage& hour : m_input.hourlyData)
        maximum = std::max(maximum, hour.minutes);
    return maximum;
}

void DailyUsageChartCardViewModel::previousDay() {
    if (canGoBack() && m_onPreviousDay)
        m_onPreviousDay();
}

void DailyUsageChartCardViewModel::nextDay() {
    if (canGoForward() && m_onNextDay)
        m_onNextDay();
}

} // namespace OrvoKeyboard
