#include <CommonKit/LogKit.h>
#include <CommonKit/Sleep.h>
#include <Shared/Charts/ChartDataSource.h>
#include <Shared/Config/AppConfig.h>
#include <Shared/InterProcess/InterProcessChannel.h>
#include <Shared/Models/TranscriptionRecord.h>
#include <Shared/Persistence/ModelContext.h>
#include <Shared/Persistence/ModelSaveNotifier.h>
#include <Shared/Statistics/StatsService.h>
#include <Shared/Support/LocalNotificationCenter.h>
#include <TessimarCore/Models/LocalizedStrings.h>

#include <QQmlEngine>
#include <QTimeZone>

#include <MainApp/Views/Dashboard/DashboardPageViewModel.h>
#include <MainApp/Views/Dashboard/StatsCardContent.h>
#include <MainApp/Views/Root/LinuxSidebarTabState.h>

namespace OrvoKeyboard {

namespace {

using TessimarCore::ShortcutConfiguration;

const CommonKit::LogCategory dashboardPageViewModelLog{QStringLiteral("Dashboard")};

// The card's waits and clock are the page's unless it was given its own.
FeedbackCardViewModel::Collaborators feedbackCollaborators(const DashboardPageViewModel::Collaborators& page,
                                                           const DashboardPageViewModel::Sleep& sleep,
                                                           const std::function<QDateTime()>& now) {
    FeedbackCardViewModel::Collaborators feedback = page.feedback;
    if (!feedback.sleep)
        feedback.sleep = sleep;
    if (!feedback.now)
        feedback.now = now;
    return feedback;
}

std::optional<QUuid> idOf(const std::shared_ptr<TranscriptionRecord>& record) {
    return record ? std::optional(record->id) : std::nullopt;
}

} // namespace

DashboardPageViewModel::DashboardPageViewModel(Collaborators collaborators, bool isActive, QObject* parent)
    : QObject(parent)
    , m_stats(collaborators.stats ? collaborators.stats : &StatsService::shared())
    , m_context(std::move(collaborators.context))
    , m_tabState(collaborators.tabState)
    , m_notifications(collaborators.notifications ? *collaborators.notifications
                                                  : LocalNotificationCenter::shared())
    , m_defaults(collaborators.defaults ? std::move(collaborators.defaults) : AppConfig::standardDefaults())
    , m_shortcutSuite(collaborators.shortcutSuite.value_or(AppConfig::appGroupId()))
    , m_sleep(collaborators.sleep ? std::move(collaborators.sleep) : Sleep(&CommonKit::sleepFor))
    , m_now(collaborators.now ? std::move(collaborators.now)
                              : std::function<QDateTime()>(&QDateTime::currentDateTimeUtc))
    , m_timeZone(collaborators.timeZone.value_or(QTimeZone::systemTimeZone()))
    , m_shortcutConfiguration(ShortcutConfiguration::load(m_shortcutSuite))
    , m_latestRecordId(m_stats ? idOf(m_stats->latestRecord()) : std::nullopt)
    , m_chart([this] { stepDay(-1); }, [this] { stepDay(1); })
    , m_hints({m_shortcutSuite, collaborators.channel})
    , m_feedback(feedbackCollaborators(collaborators, m_sleep, m_now)) {
    for (QObject* card : std::initializer_list<QObject*>{&m_chart, &m_hints, &m_feedback})
        QQmlEngine::setObjectOwnership(card, QQmlEngine::CppOwnership);
    if (!m_tabState) {
        m_ownTabState = std::make_unique<LinuxSidebarTabState>(m_now());
        m_tabState = m_ownTabState.get();
    }

    if (ChartDataSource* source = chartDataSource()) {
        for (const auto signal :
             {&ChartDataSource::hourlyDataChanged, &ChartDataSource::totalSecondsChanged,
              &ChartDataSource::totalWordsChanged, &ChartDataSource::canGoBackChanged,
              &ChartDataSource::hasLoadedChartChanged, &ChartDataSource::animatesChangesChanged})
            connect(source, signal, this, &DashboardPageViewModel::updateChartCard);
        connect(source, &ChartDataSource::shouldShowVoiceRestChanged, this,
                &DashboardPageViewModel::showsVoiceRestChanged);
    }
    connect(m_tabState, &LinuxSidebarTabState::dashboardChartDateChanged, this,
            &DashboardPageViewModel::updateChartCard);
    if (m_stats) {
        for (const auto signal : {&StatsService::lifetimeDictationWordCountChanged,
                                  &StatsService::lifetimeDictationRecordingTimeChanged,
                                  &StatsService::lifetimeDictationTimeSavedMinutesChanged})
            connect(m_stats, signal, this, &DashboardPageViewModel::tilesChanged);
        connect(m_stats, &StatsService::latestRecordChanged, this,
                &DashboardPageViewModel::latestRecordChanged);
    }
    m_notifications.observe(AppConfig::historyRetryCompletedNotification(), this,
                            [this](const LocalNotificationCenter::Notification&) { retryCompleted(); });
    // Saves on other threads arrive queued; the helper's changes come as ".historyChanged".
    connect(&ModelSaveNotifier::shared(), &ModelSaveNotifier::didSave, this,
            [this](const ModelSaveNotice& notice) {
                if (m_context && notice.isFrom(m_context->container().get()) &&
                    notice.touches(TranscriptionRecord::entity().name()))
                    scheduleFeedbackRecordRead();
            });
    m_notifications.observe(
        AppConfig::historyChangedNotification(), this,
        [this](const LocalNotificationCenter::Notification&) { scheduleFeedbackRecordRead(); });
    if (collaborators.channel)
        connect(collaborators.channel, &InterProcessChannel::received, this,
                [this](const QString& name, const std::optional<QString>& object, const QVariantMap&) {
                    if (!ShortcutsHintCardViewModel::isReloadCommand(name, object))
                        return;
                    m_shortcutConfiguration = ShortcutConfiguration::load(m_shortcutSuite);
                    Q_EMIT headerShortcutKeysChanged();
                });

    updateChartCard();
    // The page's minute: a wait, a refresh, again, for as long as the page is shown.
    m_ticks = CommonKit::launch(
        this, [self = QPointer(this), sleep = m_sleep](CommonKit::CancellationToken token) -> QCoro::Task<> {
            while (self) {
                co_await sleep(refreshInterval, token);
                if (!self || token.isCancelled())
                    co_return;
                self->refreshTick();
            }
        });
    setActive(isActive);
}

DashboardPageViewModel::~DashboardPageViewModel() {
    m_ticks.cancel();
    for (const std::optional<CommonKit::TaskHandle>& task : {m_startUp, m_feedbackRecordRead})
        if (task)
            task->cancel();
}

ChartDataSource* DashboardPageViewModel::chartDataSource() const {
    return m_tabState ? m_tabState->dashboardChartDataSource() : nullptr;
}

void DashboardPageViewModel::setActive(bool active) {
    if (active == m_isActive)
        return;
    m_isActive = active;
    Q_EMIT isActiveChanged();
    if (m_isActive)
        scheduleStartUp();
}

void DashboardPageViewModel::scheduleStartUp() {
    if (m_startUp)
        m_startUp->cancel();
    m_startUp =
        CommonKit::launch(this, [self = QPointer(this)](CommonKit::CancellationToken) -> QCoro::Task<> {
            if (self)
                self->startUp();
            co_return;
        });
}

void DashboardPageViewModel::startUp() {
    if (!m_isActive)
        return;
    if (ChartDataSource* source = chartDataSource())
        source->setModelContext(m_context);
    updateChart(false);
    updateVoiceRest();
    // The service's copy may predate a change it was not told of.
    m_feedback.setRecord(asStored(m_stats ? m_stats->latestRecord() : nullptr));
}

void DashboardPageViewModel::latestRecordChanged() {
    const std::optional<QUuid> id = m_stats ? idOf(m_stats->latestRecord()) : std::nullopt;
    if (id == m_latestRecordId)
        return;
    m_latestRecordId = id;
    if (!m_isActive)
        return;
    m_feedback.setRecord(m_stats->latestRecord());
    if (showsToday())
        updateChart(false);
    updateVoiceRest();
}

void DashboardPageViewModel::scheduleFeedbackRecordRead() {
    if (!m_isActive || !m_feedback.record())
        return;
    if (m_feedbackRecordRead)
        m_feedbackRecordRead->cancel();
    m_feedbackRecordRead =
        CommonKit::launch(this, [self = QPointer(this)](CommonKit::CancellationToken token) -> QCoro::Task<> {
            if (self && !token.isCancelled() && self->m_isActive)
                self->m_feedback.setRecord(self->asStored(self->m_feedback.record()));
            co_return;
        });
}

std::shared_ptr<TranscriptionRecord>
DashboardPageViewModel::asStored(std::shared_ptr<TranscriptionRecord> record) const {
    if (!record || !m_context)
        return record;
    try {
        const auto stored = m_context->fetchDetached<TranscriptionRecord>(
            {.predicate = Predicate::equal(QStringLiteral("id"), QVariant::fromValue(record->id)),
             .fetchLimit = 1});
        // A record deleted meanwhile keeps what it showed until the newest-record trigger moves the card.
        if (!stored.empty())
            return stored.front();
    } catch (const std::exception&) {
        CommonKit::logError(QStringLiteral("Failed to read the newest dictation's record again"),
                            dashboardPageViewModelLog);
    }
    return record;
}

void DashboardPageViewModel::retryCompleted() {
    if (!m_isActive)
        return;
    updateChart(false);
    updateVoiceRest();
}

void DashboardPageViewModel::refreshTick() {
    // The day's label and the record's age follow the clock whether or not the page reloads.
    updateChartCard();
    m_feedback.refreshTime();
    if (!m_isActive)
        return;
    updateVoiceRest();
    if (showsToday())
        updateChart(false);
}

QDateTime DashboardPageViewModel::selectedChartDate() const {
    return m_tabState ? m_tabState->dashboardChartDate() : QDateTime();
}

void DashboardPageViewModel::setSelectedChartDate(const QDateTime& date) {
    if (m_tabState)
        m_tabState->setDashboardChartDate(date);
}

bool DashboardPageViewModel::showsToday() const {
    return calendar().isSameDay(selectedChartDate(), m_now());
}

void DashboardPageViewModel::clampChartDate() {
    const ChartCalendar days = calendar();
    const QDateTime today = days.startOfDay(m_now());
    const ChartDataSource* source = chartDataSource();
    const QDateTime lower =
        source && source->earliestRecordDate() ? days.startOfDay(*source->earliestRecordDate()) : today;
    const QDateTime chosen = selectedChartDate();
    if (chosen > today)
        setSelectedChartDate(today);
    else if (chosen < lower)
        setSelectedChartDate(lower);
}

void DashboardPageViewModel::stepDay(int offset) {
    const std::optional<QDateTime> moved = calendar().addingDays(selectedChartDate(), offset);
    if (!moved)
        return;
    setSelectedChartDate(*moved);
    clampChartDate();
    updateChart(true);
}

void DashboardPageViewModel::dismissVoiceRest() {
    const double dismissedAt = double(m_now().toMSecsSinceEpoch()) / 1000;
    m_defaults->set(dismissedAt, voiceRestDismissedAtKey);
    updateVoiceRest();
}

double DashboardPageViewModel::voiceRestDismissedAt() const {
    return m_defaults->doubleValue(voiceRestDismissedAtKey);
}

void DashboardPageViewModel::updateChart(bool animated) {
    if (ChartDataSource* source = chartDataSource())
        source->updateChart(selectedChartDate(), calendar(), animated);
}

void DashboardPageViewModel::updateVoiceRest() {
    if (ChartDataSource* source = chartDataSource())
        source->updateVoiceRest(m_now(), voiceRestDismissedAt());
}

void DashboardPageViewModel::updateChartCard() {
    const ChartDataSource* source = chartDataSource();
    if (!source)
        return;
    m_chart.update({source->hourlyData(), source->totalSeconds(), source->totalWords(),
                    !source->hasLoadedChart(), selectedChartDate(), source->canGoBack(),
                    source->animatesChanges()},
                   m_now(), calendar());
}

QStringList DashboardPageViewModel::headerShortcutKeys() const {
    const QList<TessimarCore::KeyboardShortcut>& primary = m_shortcutConfiguration.primaryModifiers;
    return (primary.isEmpty() ? TessimarCore::KeyboardShortcut::fn() : primary.first()).keyCapLabels();
}

QVariantList DashboardPageViewModel::tiles() const {
    if (!m_stats)
        return {};
    QVariantList values;
    for (const StatsCardContent& tile : StatsCardContent::dashboardTiles(
             m_stats->lifetimeDictationWordCount(), m_stats->lifetimeDictationRecordingTime(),
             m_stats->formattedLifetimeDictationSpeechRateStructured(),
             m_stats->lifetimeDictationTimeSavedMinutes()))
        values.append(tile.toVariantMap());
    return values;
}

bool DashboardPageViewModel::showsVoiceRest() const {
    const ChartDataSource* source = chartDataSource();
    return source && source->shouldShowVoiceRest();
}

QString DashboardPageViewModel::text(const QString& key, const QStringList& arguments) const {
    return TessimarCore::LocalizedStrings::localized(key, arguments);
}

} // namespace OrvoKeyboard
