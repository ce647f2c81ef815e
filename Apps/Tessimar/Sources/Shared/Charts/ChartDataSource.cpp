#include <Shared/Charts/ChartDataSource.h>
#include <Shared/Charts/HourlyUsageCalculator.h>
#include <Shared/Persistence/ModelContext.h>

#include <QPointer>

namespace OrvoKeyboard {

namespace {

// A dismissal keeps the hint hidden this long.
constexpr double dismissalSeconds = 1800;
constexpr qint64 recentWindowSeconds = 3600;
constexpr qint64 restMinutes = 30;

template <typename Value, typename Signal>
void assign(ChartDataSource& source, Value& field, const Value& value, Signal changed) {
    if (field == value)
        return;
    field = value;
    Q_EMIT(source.*changed)();
}

} // namespace

ChartDataSource::ChartDataSource(QObject* parent)
    : QObject(parent)
    , m_hourlyData(HourlyUsageCalculator::emptyDay()) {}

ChartDataSource::~ChartDataSource() {
    if (m_chartTask)
        m_chartTask->cancel();
    if (m_voiceRestTask)
        m_voiceRestTask->cancel();
}

QVariantList ChartDataSource::hourlyMinutes() const {
    QVariantList minutes;
    minutes.reserve(m_hourlyData.size());
    for (const HourlyUsage& hour : m_hourlyData)
        minutes.append(hour.minutes);
    return minutes;
}

void ChartDataSource::setModelContext(std::shared_ptr<ModelContext> context) {
    m_modelContext = std::move(context);
}

void ChartDataSource::updateChart(const QDateTime& date, const ChartCalendar& calendar, bool animated) {
    if (!m_modelContext)
        return;
    const QDateTime start = calendar.startOfDay(date);
    const std::optional<QDateTime> end = calendar.startOfNextDay(date);
    if (!start.isValid() || !end)
        return;
    std::shared_ptr<ModelContainer> container = m_modelContext->container();
    if (m_chartTask)
        m_chartTask->cancel();
    m_chartTask =
        CommonKit::launch(this,
                          [self = QPointer(this), container = std::move(container), start, end = *end, date,
                           calendar, animated](CommonKit::CancellationToken token) -> QCoro::Task<> {
                              const ChartQueryActor actor(container);
                              const ChartQueryActor::ChartUpdate update =
                                  co_await actor.chartUpdate(start, end, date, calendar);
                              if (token.isCancelled() || !self)
                                  co_return;
                              self->publish(update, animated);
                          });
}

void ChartDataSource::publish(const ChartQueryActor::ChartUpdate& update, bool animated) {
    if (update.hourly == m_hourlyData && update.totalSeconds == m_totalSeconds &&
        update.totalWords == m_totalWords && update.canGoBack == m_canGoBack) {
        setHasLoadedChart();
    } else {
        setAnimatesChanges(animated);
        assign(*this, m_hourlyData, update.hourly, &ChartDataSource::hourlyDataChanged);
        assign(*this, m_totalSeconds, update.totalSeconds, &ChartDataSource::totalSecondsChanged);
        assign(*this, m_totalWords, update.totalWords, &ChartDataSource::totalWordsChanged);
        assign(*this, m_canGoBack, update.canGoBack, &ChartDataSource::canGoBackChanged);
        setHasLoadedChart();
    }
    assign(*this, m_earliestRecordDate, update.earliestDate, &ChartDataSource::earliestRecordDateChanged);
}

void ChartDataSource::setHasLoadedChart() {
    assign(*this, m_hasLoadedChart, true, &ChartDataSource::hasLoadedChartChanged);
}

void ChartDataSource::setShouldShowVoiceRest(bool shown) {
    assign(*this, m_shouldShowVoiceRest, shown, &ChartDataSource::shouldShowVoiceRestChanged);
}

void ChartDataSource::setAnimatesChanges(bool animated) {
    assign(*this, m_animatesChanges, animated, &ChartDataSource::animatesChangesChanged);
}

void ChartDataSource::updateVoiceRest(const QDateTime& now, double dismissedAt) {
    if (!m_modelContext)
        return;
    if (double(now.toMSecsSinceEpoch()) / 1000 - dismissedAt < dismissalSeconds) {
        setShouldShowVoiceRest(false);
        if (m_voiceRestTask)
            m_voiceRestTask->cancel();
        m_voiceRestTask.reset();
        return;
    }
    std::shared_ptr<ModelContainer> container = m_modelContext->container();
    const QDateTime cutoff = now.addSecs(-recentWindowSeconds);
    if (m_voiceRestTask)
        m_voiceRestTask->cancel();
    m_voiceRestTask = CommonKit::launch(this,
                                        [self = QPointer(this), container = std::move(container), cutoff,
                                         now](CommonKit::CancellationToken token) -> QCoro::Task<> {
                                            const ChartQueryActor actor(container);
                                            const qint64 minutes =
                                                co_await actor.recentSpeakingMinutes(cutoff, now);
                                            if (token.isCancelled() || !self)
                                                co_return;
                                            self->setShouldShowVoiceRest(minutes >= restMinutes);
                                        });
}

} // namespace OrvoKeyboard
