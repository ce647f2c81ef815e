#include <CommonKit/LogKit.h>
#include <CommonKit/Sleep.h>
#include <CommonKit/UuidText.h>
#include <Shared/Config/AppConfig.h>
#include <Shared/Models/HistoryRecordDetailContent.h>
#include <Shared/Models/TranscriptionRecord.h>
#include <Shared/Persistence/ModelContext.h>
#include <Shared/Security/FieldEncryptor.h>
#include <Shared/Services/HistoryFeedbackSubmission.h>
#include <Shared/Services/HistoryListDataSource.h>
#include <Shared/Statistics/StatsService.h>
#include <Shared/Support/LocalNotificationCenter.h>
#include <TessimarCore/Models/LocalizedStrings.h>
#include <TessimarCore/Services/Audio/HistoryAudioPlaybackController.h>
#include <TessimarCore/Services/History/RecordingHistoryManager.h>

#include <QClipboard>
#include <QGuiApplication>

#include <MainApp/Services/HistoryRetryError.h>
#include <MainApp/Views/History/HistoryViewModel.h>
#include <MainApp/Views/Root/LinuxSidebarTabState.h>
#include <utility>

namespace OrvoKeyboard {

namespace {

QString historyPageText(const QString& key, const QStringList& arguments = {}) {
    return TessimarCore::LocalizedStrings::localized(key, arguments);
}

QCoro::Task<> runPageAfter(HistoryViewModel::Sleep sleep, std::chrono::milliseconds delay,
                           QPointer<QObject> context, std::function<void()> action,
                           CommonKit::CancellationToken token) {
    co_await sleep(delay, token);
    if (context)
        action();
}

// A presenter whose dismissal waits through the page's sleep.
CommonUI::ToastPresenter::Schedule scheduleThrough(HistoryViewModel::Sleep sleep, QObject* owner,
                                                   QList<CommonKit::TaskHandle>& waits) {
    return [sleep, owner, &waits](std::chrono::milliseconds delay, QObject* context,
                                  std::function<void()> action) {
        waits.append(CommonKit::launch(
            owner, [sleep, delay, context = QPointer(context), action](CommonKit::CancellationToken token) {
                return runPageAfter(sleep, delay, context, action, token);
            }));
    };
}

std::optional<QString> playableName(const TranscriptionRecord& record) {
    return FieldEncryptor::decrypt(record.audioFilename);
}

} // namespace

HistoryViewModel::HistoryViewModel(Collaborators collaborators, bool isActive, QObject* parent)
    : QObject(parent)
    , m_context(std::move(collaborators.context))
    , m_dataSource(collaborators.dataSource ? std::move(collaborators.dataSource)
                                            : std::make_shared<HistoryListDataSource>(pageSize))
    , m_tabState(collaborators.tabState)
    , m_stats(collaborators.stats ? collaborators.stats : &StatsService::shared())
    , m_player(collaborators.player ? collaborators.player
                                    : &TessimarCore::HistoryAudioPlaybackController::shared())
    , m_recordings(collaborators.recordings ? *collaborators.recordings
                                            : TessimarCore::RecordingHistoryManager::shared())
    , m_retry(std::move(collaborators.retry))
    , m_notifications(collaborators.notifications ? *collaborators.notifications
                                                  : LocalNotificationCenter::shared())
    , m_sleep(collaborators.sleep ? std::move(collaborators.sleep) : Sleep(CommonKit::sleepFor))
    , m_copyText(collaborators.copyText ? std::move(collaborators.copyText)
                                        : std::function<void(const QString&)>([](const QString& text) {
                                              QClipboard* clipboard = QGuiApplication::clipboard();
                                              clipboard->clear();
                                              clipboard->setText(text);
                                          }))
    , m_now(collaborators.now ? std::move(collaborators.now)
                              : std::function<QDateTime()>([] { return QDateTime::currentDateTimeUtc(); }))
    , m_feedbackCollaborators(std::move(collaborators.feedback))
    , m_list(m_sleep, m_copyText)
    , m_successToast(scheduleThrough(m_sleep, this, m_waits))
    , m_errorToast(scheduleThrough(m_sleep, this, m_waits)) {
    if (!m_feedbackCollaborators.sleep)
        m_feedbackCollaborators.sleep = m_sleep;
    if (!m_feedbackCollaborators.hasAudio)
        m_feedbackCollaborators.hasAudio = [recordings = &m_recordings](const TranscriptionRecord& record) {
            return HistoryFeedbackSubmission::audioURL(record, *recordings).has_value();
        };
    for (auto [toast, type] : {std::pair{&m_successToast, CommonUI::ToastPresenter::Success},
                               std::pair{&m_errorToast, CommonUI::ToastPresenter::Error}}) {
        toast->setType(type);
        toast->setDuration(toastDuration);
    }
    HistorySettingsCardViewModel::Collaborators card;
    card.context = m_context;
    card.stats = m_stats;
    card.defaults = std::move(collaborators.defaults);
    card.now = m_now;
    card.onRecordsDeleted = [this] { m_dataSource->reloadPreservingLoadedWindow(); };
    m_settingsCard = std::make_unique<HistorySettingsCardViewModel>(std::move(card));

    // A list kept by the window has the search applied already; a new one takes the kept text.
    m_appliedSearch = m_dataSource->query();
    if (trimmedSearchText() != m_appliedSearch) {
        m_appliedSearch = trimmedSearchText();
        m_dataSource->updateSearchText(m_appliedSearch);
    }
    connect(m_dataSource.get(), &HistoryListDataSource::changed, this, &HistoryViewModel::listChanged);
    connect(&m_list, &HistoryListModel::rowActionRequested, this, &HistoryViewModel::handleRowAction);
    if (m_player)
        connect(m_player, &TessimarCore::HistoryAudioPlaybackController::stateChanged, this,
                &HistoryViewModel::updateRows);
    if (m_tabState)
        connect(m_tabState, &LinuxSidebarTabState::historySearchTextChanged, this,
                &HistoryViewModel::searchChanged);
    listChanged();
    m_isActive = isActive;
    load();
}

HistoryViewModel::~HistoryViewModel() {
    for (const CommonKit::TaskHandle& wait : std::as_const(m_waits))
        wait.cancel();
}

void HistoryViewModel::setActive(bool active) {
    if (active == m_isActive)
        return;
    m_isActive = active;
    Q_EMIT isActiveChanged();
    load();
}

void HistoryViewModel::load() {
    // A list model kept by the window keeps its store and its observation.
    if (m_context)
        m_dataSource->configure(*m_context);
    m_dataSource->setObservationActive(m_isActive);
    if (m_isActive)
        m_dataSource->refresh();
}

void HistoryViewModel::disappeared() {
    m_dataSource->setObservationActive(false);
    if (m_player)
        m_player->stop();
}

QString HistoryViewModel::searchText() const {
    return m_tabState ? m_tabState->historySearchText() : m_localSearchText;
}

void HistoryViewModel::setSearchText(const QString& text) {
    if (m_tabState) {
        m_tabState->setHistorySearchText(text);
        return;
    }
    if (text == m_localSearchText)
        return;
    m_localSearchText = text;
    searchChanged();
}

void HistoryViewModel::searchChanged() {
    Q_EMIT searchTextChanged();
    const QString trimmed = trimmedSearchText();
    if (trimmed != m_appliedSearch) {
        m_appliedSearch = trimmed;
        m_dataSource->updateSearchText(trimmed);
    }
    Q_EMIT contentChanged();
}

QString HistoryViewModel::noResultsText() const {
    return historyPageText(QStringLiteral("history.noResults %@"), {searchText()});
}

QString HistoryViewModel::contentState() const {
    if (m_dataSource->records().empty()) {
        if (m_dataSource->isInitialLoading())
            return QStringLiteral("loading");
        return isSearching() ? QStringLiteral("noResults") : QStringLiteral("empty");
    }
    return QStringLiteral("list");
}

bool HistoryViewModel::canClearRecordings() const {
    return m_dataSource->hasSuccessfulRecordingsWithAudio();
}

bool HistoryViewModel::canClearAll() const {
    return m_dataSource->hasAnyRecords();
}

QString HistoryViewModel::text(const QString& key, const QStringList& arguments) const {
    return historyPageText(key, arguments);
}

std::shared_ptr<TranscriptionRecord> HistoryViewModel::loadedRecord(const QUuid& id) const {
    for (const auto& record : m_dataSource->records())
        if (record->id == id)
            return record;
    return nullptr;
}

void HistoryViewModel::listChanged() {
    m_list.setRecords(m_dataSource->records(), m_now());
    updateRows();
    Q_EMIT contentChanged();
}

void HistoryViewModel::updateRows() {
    for (HistoryRowViewModel* row : m_list.rows()) {
        const QUuid id = row->recordId();
        HistoryRowViewModel::PageState state;
        state.isRetrying = m_retryingRecordID == id;
        state.isRetryingFromRecording = state.isRetrying && m_retryingMode == Mode::fromAudio;
        state.isHighlighted = m_highlightedRetriedRecordID == id;
        // Rows of records that share a file show its playback only when they started it.
        if (m_activePlaybackRecordID == id && m_player) {
            if (const std::optional<QString> file = playableName(*row->record())) {
                state.isRecordingActive = m_player->isActive(file);
                state.isRecordingPlaying = m_player->isPlaying(file);
                state.isRecordingLoading = m_player->isLoading(file);
            }
        }
        row->setPageState(state);
    }
}

void HistoryViewModel::rowAppeared(const QString& recordId) {
    const QUuid id(recordId);
    if (!id.isNull())
        m_dataSource->loadMoreIfNeeded(id);
}

void HistoryViewModel::showSuccessToast(const QString& key) {
    m_successToast.setMessage(historyPageText(key));
    m_successToast.setPresented(true);
}

void HistoryViewModel::showErrorToast(const QString& message) {
    m_errorToast.setMessage(message.isEmpty() ? historyPageText(QStringLiteral("error.popup.description"))
                                              : message);
    m_errorToast.setPresented(true);
}

void HistoryViewModel::launchAction(std::function<QCoro::Task<>()> action) {
    m_lastTask = CommonKit::launch(
        this, [action = std::move(action)](CommonKit::CancellationToken) { return action(); });
}

void HistoryViewModel::handleRowAction(const QUuid& recordID, const QString& action) {
    const std::shared_ptr<TranscriptionRecord> record = loadedRecord(recordID);
    if (!record)
        return;
    if (action == QStringLiteral("retry")) {
        retryRecord(recordID, Mode::automatic);
    } else if (action == QStringLiteral("retryFromRecording")) {
        if (record->canRetryFromRecording()) {
            m_recordPendingRetryFromRecording = record;
            openDialog(Dialog::retryFromRecording);
        }
    } else if (action == QStringLiteral("feedback")) {
        toggleFeedback(recordID);
    } else if (action == QStringLiteral("delete")) {
        m_recordPendingDeletion = record;
        openDialog(Dialog::deleteRecord);
    } else if (action == QStringLiteral("deleteRecording")) {
        m_recordPendingAudioDeletion = record;
        openDialog(Dialog::deleteRecording);
    } else if (action == QStringLiteral("viewDetails")) {
        if (m_detailSheet)
            closeDetailSheet();
        HistoryRecordDetailSheetViewModel::Collaborators sheet{m_player, m_sleep, m_copyText};
        m_detailSheet =
            new HistoryRecordDetailSheetViewModel(HistoryRecordDetailContent(*record), sheet, this);
        Q_EMIT detailSheetChanged();
    } else if (action == QStringLiteral("play")) {
        playRecording(recordID);
    }
}

void HistoryViewModel::closeDetailSheet() {
    if (!m_detailSheet)
        return;
    m_detailSheet->dismissed();
    // Kept until the next sheet goes, so that the closing sheet never reads a deleted model.
    delete m_retiredDetailSheet.data();
    m_retiredDetailSheet = m_detailSheet;
    m_detailSheet = nullptr;
    Q_EMIT detailSheetChanged();
}

// Dialogs.

void HistoryViewModel::openDialog(Dialog dialog) {
    m_dialog.kind = dialog;
    Q_EMIT dialogChanged();
}

void HistoryViewModel::confirmDialog() {
    const Dialog dialog = m_dialog.kind;
    openDialog(Dialog::none);
    switch (dialog) {
    case Dialog::none:
        break;
    case Dialog::clearAll:
        launchAction([this] { return clearAllHistory(); });
        break;
    case Dialog::clearRecordings:
        launchAction([this] { return clearSuccessfulRecordings(); });
        break;
    case Dialog::deleteRecord:
        if (const std::shared_ptr<TranscriptionRecord> record =
                std::exchange(m_recordPendingDeletion, nullptr))
            launchAction([this, record] { return deleteRecord(record); });
        break;
    case Dialog::deleteRecording:
        if (const std::shared_ptr<TranscriptionRecord> record =
                std::exchange(m_recordPendingAudioDeletion, nullptr))
            deleteRecording(*record);
        break;
    case Dialog::retryFromRecording:
        if (const std::shared_ptr<TranscriptionRecord> record =
                std::exchange(m_recordPendingRetryFromRecording, nullptr))
            retryRecord(record->id, Mode::fromAudio);
        break;
    }
}

void HistoryViewModel::cancelDialog() {
    m_recordPendingDeletion.reset();
    m_recordPendingAudioDeletion.reset();
    m_recordPendingRetryFromRecording.reset();
    openDialog(Dialog::none);
}

// Record actions.

void HistoryViewModel::requestClearAll() {
    if (canClearAll())
        openDialog(Dialog::clearAll);
}

void HistoryViewModel::prepareClearRecordings() {
    if (!m_context)
        return;
    try {
        m_dialog.clearRecordingStats = HistoryAudioCleanupService::successfulAudioStats(*m_context);
    } catch (const std::exception&) {
        m_dialog.clearRecordingStats = {};
        showErrorToast();
        return;
    }
    if (m_dialog.clearRecordingStats.records > 0)
        openDialog(Dialog::clearRecordings);
}

QCoro::Task<> HistoryViewModel::clearSuccessfulRecordings() {
    if (m_player)
        m_player->stop();
    if (!m_context)
        co_return;
    try {
        const HistoryAudioCleanupService::CleanupSummary summary =
            HistoryAudioCleanupService::clearSuccessfulRecordings(*m_context, m_recordings);
        m_dataSource->reloadPreservingLoadedWindow();
        if (summary.failedRecords > 0)
            showErrorToast();
    } catch (const std::exception&) {
        m_context->rollback();
        showErrorToast();
    }
    co_return;
}

QCoro::Task<> HistoryViewModel::clearAllHistory() {
    if (m_player)
        m_player->stop();
    const QPointer self(this);
    if (m_stats)
        co_await m_stats->clearAllHistory();
    if (self)
        m_dataSource->reload();
}

QCoro::Task<> HistoryViewModel::deleteRecord(std::shared_ptr<TranscriptionRecord> record) {
    const QUuid id = record->id;
    const qint64 loaded = qint64(m_dataSource->records().size());
    if (const std::optional<QString> file = playableName(*record); file && m_player)
        m_player->stopIfPlaying(*file);
    const QPointer self(this);
    const bool deleted = m_stats && co_await m_stats->deleteRecord(id);
    if (!self)
        co_return;
    if (!deleted) {
        showErrorToast();
        co_return;
    }
    m_dataSource->removeVisibleRecord(id);
    m_dataSource->reloadPreservingLoadedWindow(loaded);
}

bool HistoryViewModel::canDeleteRecording(const TranscriptionRecord& record) {
    return !record.status && record.audioFilename.has_value();
}

void HistoryViewModel::deleteRecording(const TranscriptionRecord& record) {
    if (!canDeleteRecording(record) || !m_context)
        return;
    if (const std::optional<QString> file = playableName(record); file && m_player)
        m_player->stopIfPlaying(*file);
    try {
        const auto found = m_context->fetch<TranscriptionRecord>(
            {.predicate = Predicate::equal(QStringLiteral("id"), QVariant::fromValue(record.id))});
        if (found.empty()) {
            showErrorToast();
            return;
        }
        HistoryAudioCleanupService::ReferenceCounts counts = HistoryAudioCleanupService::countsOf(
            HistoryAudioCleanupService::audioReferenceCounts(*m_context));
        if (!HistoryAudioCleanupService::clearAudioAttachment(*found.front(), counts, m_recordings)) {
            showErrorToast();
            return;
        }
        m_context->save();
    } catch (const std::exception&) {
        // The record keeps its audio fields.
        m_context->rollback();
        showErrorToast();
        return;
    }
    m_dataSource->reloadPreservingLoadedWindow();
    showSuccessToast(QStringLiteral("history.deleteRecording.cleared"));
}

// Retry.

void HistoryViewModel::retryRecord(const QUuid& recordID, Mode mode) {
    launchAction([this, recordID, mode] { return runRetry(recordID, mode); });
}

QCoro::Task<> HistoryViewModel::runRetry(QUuid recordID, Mode mode) {
    // One retry at a time; another request is dropped without a word.
    if (m_retryingRecordID)
        co_return;
    m_retryingRecordID = recordID;
    m_retryingMode = mode;
    updateRows();
    const QPointer self(this);
    try {
        if (!m_retry)
            throw HistoryRetryError::helperIncompatible();
        co_await m_retry(recordID, mode);
        if (!self)
            co_return;
        m_dataSource->reloadPreservingLoadedWindow();
        if (m_stats)
            m_stats->refreshFromDefaults();
        markRetriedRecordUpdated(recordID);
        if (mode == Mode::fromAudio)
            showSuccessToast(QStringLiteral("history.retryFromRecording.success"));
        m_notifications.post(AppConfig::historyRetryCompletedNotification(), std::nullopt,
                             {{QStringLiteral("recordID"), QVariant::fromValue(recordID)}});
    } catch (const std::exception& error) {
        if (!self)
            co_return;
        showErrorToast(CommonKit::describeError(error));
    }
    m_retryingRecordID.reset();
    m_retryingMode.reset();
    updateRows();
}

void HistoryViewModel::markRetriedRecordUpdated(const QUuid& id) {
    m_highlightedRetriedRecordID = id;
    updateRows();
    m_waits.append(CommonKit::launch(
        this,
        [self = QPointer(this), sleep = m_sleep, id](CommonKit::CancellationToken token) -> QCoro::Task<> {
            try {
                co_await sleep(highlightDuration, token);
            } catch (const CommonKit::CancelledError&) {
                co_return;
            }
            // A later retry's highlight is left to its own wait.
            if (self && self->m_highlightedRetriedRecordID == id) {
                self->m_highlightedRetriedRecordID.reset();
                self->updateRows();
            }
        }));
}

// Playback and feedback.

void HistoryViewModel::playRecording(const QUuid& recordID) {
    const std::shared_ptr<TranscriptionRecord> record = loadedRecord(recordID);
    const std::optional<QString> file = record ? playableName(*record) : std::nullopt;
    if (!file)
        return;
    launchAction([this, recordID, file = *file] { return runPlayback(recordID, file); });
}

QCoro::Task<> HistoryViewModel::runPlayback(QUuid recordID, QString filename) {
    if (!m_player)
        co_return;
    // The file already runs for a row of another record that shares it: the pressed row takes it over.
    const bool sharedAndRunning = (m_player->isLoading(filename) || m_player->isPlaying(filename)) &&
                                  m_activePlaybackRecordID != recordID;
    m_activePlaybackRecordID = recordID;
    updateRows();
    if (sharedAndRunning)
        co_return;
    const QPointer self(this);
    try {
        co_await m_player->togglePlayback(filename);
    } catch (const std::exception&) {
        if (self)
            showErrorToast(historyPageText(QStringLiteral("history.playbackFailed")));
    }
}

void HistoryViewModel::toggleFeedback(const QUuid& recordID) {
    const bool opening = m_feedbackRecordID != recordID;
    closeFeedback();
    const std::shared_ptr<TranscriptionRecord> record = opening ? loadedRecord(recordID) : nullptr;
    if (!record)
        return;
    m_feedbackRecordID = recordID;
    m_feedbackForm = new HistoryFeedbackViewModel(record, m_feedbackCollaborators, this);
    connect(m_feedbackForm, &HistoryFeedbackViewModel::submitted, this, [this] {
        showSuccessToast(QStringLiteral("feedback.success"));
        closeFeedback();
    });
    connect(m_feedbackForm, &HistoryFeedbackViewModel::cancelled, this, &HistoryViewModel::closeFeedback);
    m_list.setFeedbackRecord(m_feedbackRecordID);
    Q_EMIT feedbackChanged();
}

void HistoryViewModel::closeFeedback() {
    if (!m_feedbackRecordID)
        return;
    m_feedbackRecordID.reset();
    if (m_feedbackForm)
        m_feedbackForm->abandon();
    // Kept until the next form goes (its own signal may have closed it), so that the closing view never
    // reads a deleted model.
    delete m_retiredFeedbackForm.data();
    m_retiredFeedbackForm = m_feedbackForm;
    m_feedbackForm = nullptr;
    m_list.setFeedbackRecord(std::nullopt);
    Q_EMIT feedbackChanged();
}

} // namespace OrvoKeyboard
