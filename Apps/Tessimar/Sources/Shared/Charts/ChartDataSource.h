#pragma once

#include <CommonKit/TaskLauncher.h>
#include <Shared/Charts/ChartCalendar.h>
#include <Shared/Charts/ChartQueryActor.h>
#include <Shared/Charts/HourlyUsage.h>

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QVariantList>

#include <memory>
#include <optional>

namespace OrvoKeyboard {

class ModelContext;

// The data behind the dashboard's day chart and its voice-rest hint. Each update starts a query on a
// fresh ChartQueryActor over the container of the attached context, off the main thread; a newer update
// of the same kind cancels the older one, whose result is dropped once its query returns. Results are
// published on the main thread, every property notifying only on a real change (a minute that is not a
// number always counts as one). An unchanged chart result publishes only the first-load flag, so a
// periodic refresh neither redraws nor re-animates the chart. Without a context both updates do nothing.
// Main thread only.
class ChartDataSource : public QObject {
    Q_OBJECT
    // 24 numbers, the minutes of hours 0 to 23.
    Q_PROPERTY(QVariantList hourlyMinutes READ hourlyMinutes NOTIFY hourlyDataChanged)
    Q_PROPERTY(qint64 totalSeconds READ totalSeconds NOTIFY totalSecondsChanged)
    Q_PROPERTY(qint64 totalWords READ totalWords NOTIFY totalWordsChanged)
    Q_PROPERTY(bool canGoBack READ canGoBack NOTIFY canGoBackChanged)
    Q_PROPERTY(bool shouldShowVoiceRest READ shouldShowVoiceRest NOTIFY shouldShowVoiceRestChanged)
    Q_PROPERTY(bool hasLoadedChart READ hasLoadedChart NOTIFY hasLoadedChartChanged)
    // Whether the figures last published came from an animated update; a view animates their change then.
    Q_PROPERTY(bool animatesChanges READ animatesChanges NOTIFY animatesChangesChanged)

public:
    explicit ChartDataSource(QObject* parent = nullptr);
    ~ChartDataSource() override;

    const QList<HourlyUsage>& hourlyData() const { return m_hourlyData; }
    QVariantList hourlyMinutes() const;
    qint64 totalSeconds() const { return m_totalSeconds; }
    qint64 totalWords() const { return m_totalWords; }
    bool canGoBack() const { return m_canGoBack; }
    bool shouldShowVoiceRest() const { return m_shouldShowVoiceRest; }
    bool hasLoadedChart() const { return m_hasLoadedChart; }
    bool animatesChanges() const { return m_animatesChanges; }
    // The earliest dictation's creation time: the first day the user can step back to.
    const std::optional<QDateTime>& earliestRecordDate() const { return m_earliestRecordDate; }

    const std::shared_ptr<ModelContext>& modelContext() const { return m_modelContext; }
    // Set by the owner; the queries open contexts of their own on its container.
    void setModelContext(std::shared_ptr<ModelContext> context);

    // Loads the day `date` falls on in `calendar` and publishes it. Nothing without a context or when the
    // day's end cannot be formed; a running load is then left alone.
    void updateChart(const QDateTime& date, const ChartCalendar& calendar, bool animated);
    // `dismissedAt`: seconds since 1970 of the hint's last dismissal, 0 for never. Under 1800 s after it the
    // hint hides at once and a running check is dropped; otherwise a check of the hour before `now` runs
    // and shows the hint for at least 30 minutes of speech. Nothing without a context.
    void updateVoiceRest(const QDateTime& now, double dismissedAt);

    // The running or last query of each kind; none before the first and after a suppressed hint.
    const std::optional<CommonKit::TaskHandle>& chartTask() const { return m_chartTask; }
    const std::optional<CommonKit::TaskHandle>& voiceRestTask() const { return m_voiceRestTask; }

Q_SIGNALS:
    void hourlyDataChanged();
    void totalSecondsChanged();
    void totalWordsChanged();
    void canGoBackChanged();
    void shouldShowVoiceRestChanged();
    void hasLoadedChartChanged();
    void earliestRecordDateChanged();
    void animatesChangesChanged();

private:
    void publish(const ChartQueryActor::ChartUpdate& update, bool animated);
    void setHasLoadedChart();
    void setShouldShowVoiceRest(bool shown);
    void setAnimatesChanges(bool animated);

    QList<HourlyUsage> m_hourlyData;
    qint64 m_totalSeconds = 0;
    qint64 m_totalWords = 0;
    bool m_canGoBack = false;
    bool m_shouldShowVoiceRest = false;
    bool m_hasLoadedChart = false;
    bool m_animatesChanges = false;
    std::optional<QDateTime> m_earliestRecordDate;
    std::shared_ptr<ModelContext> m_modelContext;
    std::optional<CommonKit::TaskHandle> m_voiceRestTask;
    std::optional<CommonKit::TaskHandle> m_chartTask;
};

} // namespace OrvoKeyboard
