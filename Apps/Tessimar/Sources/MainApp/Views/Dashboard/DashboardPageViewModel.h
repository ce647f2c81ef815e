#pragma once

#include <CommonKit/CancellationToken.h>
#include <CommonKit/TaskLauncher.h>
#include <CommonSettings/UserDefaults.h>
#include <Shared/Charts/ChartCalendar.h>
#include <TessimarCore/InputAbstraction/ShortcutConfiguration.h>

#include <QCoroTask>
#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTimeZone>
#include <QUuid>
#include <QVariantList>

#include <MainApp/Views/Dashboard/DailyUsageChartCardViewModel.h>
#include <MainApp/Views/Dashboard/FeedbackCardViewModel.h>
#include <MainApp/Views/Dashboard/ShortcutsHintCardViewModel.h>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace OrvoKeyboard {

class ChartDataSource;
class InterProcessChannel;
class LinuxSidebarTabState;
class LocalNotificationCenter;
class ModelContext;
class StatsService;
struct TranscriptionRecord;

// The dashboard: the greeting with the key that starts a dictation, the four lifetime tiles, the chart of
// the chosen day with its day steps, the voice-rest reminder, the newest transcript's card and the
// shortcut hints. The page computes no figure itself: the tiles come from the statistics service, the
// chart and the reminder from the chart data source, which lives with the chosen day in the window's
// sidebar state so both outlive the page. The page keeps the chosen day between the earliest dictation's
// day and today and tells the data source when to reload: when it becomes active, when the newest
// record changes, when a history retry completes and every minute while it is shown (the chart only
// while today is shown). The newest-record card shows the record it took at the last of the first two,
// as the store holds it now: read again when the record is saved in this program or the helper tells of
// a change (a late refinement, a retry). While inactive it drops those triggers and reads; the shortcut
// reload, the day steps and the reminder's dismissal work always. Main thread.
class DashboardPageViewModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool isActive READ isActive WRITE setActive NOTIFY isActiveChanged)
    Q_PROPERTY(QStringList headerShortcutKeys READ headerShortcutKeys NOTIFY headerShortcutKeysChanged)
    // Four maps as StatsCardContent::toVariantMap gives them.
    Q_PROPERTY(QVariantList tiles READ tiles NOTIFY tilesChanged)
    Q_PROPERTY(bool showsVoiceRest READ showsVoiceRest NOTIFY showsVoiceRestChanged)
    Q_PROPERTY(OrvoKeyboard::DailyUsageChartCardViewModel* chart READ chart CONSTANT)
    Q_PROPERTY(OrvoKeyboard::ShortcutsHintCardViewModel* hints READ hints CONSTANT)
    Q_PROPERTY(OrvoKeyboard::FeedbackCardViewModel* feedback READ feedback CONSTANT)

public:
    using Sleep = std::function<QCoro::Task<>(std::chrono::milliseconds, CommonKit::CancellationToken)>;

    struct Collaborators {
        // Default: StatsService::shared().
        StatsService* stats = nullptr;
        // The window's context on the store, which the chart data source is given.
        std::shared_ptr<ModelContext> context;
        // Holds the chart data source and the chosen day; none: the page keeps both for its life.
        LinuxSidebarTabState* tabState = nullptr;
        // Where the shortcut reload command arrives (and the hints card's); none: it never does.
        InterProcessChannel* channel = nullptr;
        // Where ".historyRetryCompleted" and ".historyChanged" arrive; default
        // LocalNotificationCenter::shared().
        LocalNotificationCenter* notifications = nullptr;
        // The program's standard defaults, holding "voiceRestDismissedAt"; default
        // AppConfig::standardDefaults().
        std::shared_ptr<CommonSettings::UserDefaults> defaults;
        // The suite the shortcut configuration is read from; default AppConfig::appGroupId().
        std::optional<QString> shortcutSuite;
        // The minute's wait between refreshes; default CommonKit::sleepFor. The feedback card waits
        // through it too unless given its own.
        Sleep sleep;
        // Default: the current UTC time; the feedback card's too unless given its own.
        std::function<QDateTime()> now;
        // Where days and hours are split; default the system's time zone.
        std::optional<QTimeZone> timeZone;
        FeedbackCardViewModel::Collaborators feedback;
    };

    static inline const QString voiceRestDismissedAtKey = QStringLiteral("voiceRestDismissedAt");
    static constexpr std::chrono::milliseconds refreshInterval{60'000};

    // `isActive` as the window passes it (true): the page's start-up step runs on the next turn.
    explicit DashboardPageViewModel(Collaborators collaborators, bool isActive = true,
                                    QObject* parent = nullptr);
    ~DashboardPageViewModel() override;

    bool isActive() const { return m_isActive; }
    void setActive(bool active);
    QStringList headerShortcutKeys() const;
    QVariantList tiles() const;
    bool showsVoiceRest() const;
    DailyUsageChartCardViewModel* chart() { return &m_chart; }
    ShortcutsHintCardViewModel* hints() { return &m_hints; }
    FeedbackCardViewModel* feedback() { return &m_feedback; }
    // The sidebar state's; none once that state is gone, and every reload then does nothing.
    ChartDataSource* chartDataSource() const;
    ChartCalendar calendar() const { return ChartCalendar(m_timeZone); }
    QDateTime selectedChartDate() const;
    const TessimarCore::ShortcutConfiguration& shortcutConfiguration() const {
        return m_shortcutConfiguration;
    }
    double voiceRestDismissedAt() const;
    // The start-up step last scheduled, and the minute's refreshes.
    const std::optional<CommonKit::TaskHandle>& startUpTask() const { return m_startUp; }

    Q_INVOKABLE QString text(const QString& key, const QStringList& arguments = {}) const;
    // One calendar day back or forward, kept within bounds, and the chart of that day, animated.
    Q_INVOKABLE void stepDay(int offset);
    // The reminder's close button: remembers the dismissal and hides the reminder.
    Q_INVOKABLE void dismissVoiceRest();

Q_SIGNALS:
    void isActiveChanged();
    void headerShortcutKeysChanged();
    void tilesChanged();
    void showsVoiceRestChanged();

private:
    void scheduleStartUp();
    void startUp();
    void latestRecordChanged();
    void retryCompleted();
    void refreshTick();
    void setSelectedChartDate(const QDateTime& date);
    void clampChartDate();
    bool showsToday() const;
    void updateChart(bool animated);
    void updateVoiceRest();
    void updateChartCard();
    // Gives the card its record as stored, on the next turn: every change of one turn makes one read.
    void scheduleFeedbackRecordRead();
    // `record` as the store holds it now; `record` itself when it is no longer stored or the read fails.
    std::shared_ptr<TranscriptionRecord> asStored(std::shared_ptr<TranscriptionRecord> record) const;

    QPointer<StatsService> m_stats;
    std::shared_ptr<ModelContext> m_context;
    std::unique_ptr<LinuxSidebarTabState> m_ownTabState;
    QPointer<LinuxSidebarTabState> m_tabState;
    LocalNotificationCenter& m_notifications;
    std::shared_ptr<CommonSettings::UserDefaults> m_defaults;
    QString m_shortcutSuite;
    Sleep m_sleep;
    std::function<QDateTime()> m_now;
    QTimeZone m_timeZone;

    bool m_isActive = false;
    TessimarCore::ShortcutConfiguration m_shortcutConfiguration;
    // The newest record's id as last seen, so that only a change of it counts.
    std::optional<QUuid> m_latestRecordId;
    DailyUsageChartCardViewModel m_chart;
    ShortcutsHintCardViewModel m_hints;
    FeedbackCardViewModel m_feedback;
    std::optional<CommonKit::TaskHandle> m_startUp;
    std::optional<CommonKit::TaskHandle> m_feedbackRecordRead;
    CommonKit::TaskHandle m_ticks;
};

} // namespace OrvoKeyboard
