#pragma once

#include <CommonKit/CancellationToken.h>
#include <CommonKit/TaskLauncher.h>
#include <CommonSettings/UserDefaults.h>
#include <CommonUI/ToastPresenter.h>

#include <QCoroTask>
#include <QDateTime>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <MainApp/Services/HistoryRetryCoordinator.h>
#include <MainApp/Views/History/HistoryConfirmationDialog.h>
#include <MainApp/Views/History/HistoryFeedbackViewModel.h>
#include <MainApp/Views/History/HistoryListModel.h>
#include <MainApp/Views/History/HistoryRecordDetailSheetViewModel.h>
#include <MainApp/Views/History/HistorySettingsCardViewModel.h>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace TessimarCore {
class HistoryAudioPlaybackController;
class RecordingHistoryManager;
} // namespace TessimarCore

namespace OrvoKeyboard {

class HistoryListDataSource;
class LinuxSidebarTabState;
class LocalNotificationCenter;
class ModelContext;
class StatsService;
struct TranscriptionRecord;

// The history page: the dictations in one card per day, newest first, searched and paged through the
// window's list model, with the retention card on top. It chooses between the loading, empty, no-results
// and list content; observes history changes only while it is the active page; and carries out the
// record actions: play a recording (a file two records share moves between their rows without pausing),
// copy, delete a record or only its recording, retry (one at a time; a success reloads, refreshes the
// counters, highlights the row for 1.5 s and tells the dashboard with ".historyRetryCompleted"), open the
// detail sheet or the feedback form; and the two clean-ups, each behind its confirmation. Outcomes show
// as a success or an error toast for 2.5 s. Leaving the page stops playback. Main thread.
class HistoryViewModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool isActive READ isActive WRITE setActive NOTIFY isActiveChanged)
    Q_PROPERTY(QString searchText READ searchText WRITE setSearchText NOTIFY searchTextChanged)
    // "loading", "empty", "noResults" or "list".
    Q_PROPERTY(QString contentState READ contentState NOTIFY contentChanged)
    // The list while a search is applied; the view starts a new list at its top when this changes.
    Q_PROPERTY(bool isSearching READ isSearching NOTIFY searchTextChanged)
    Q_PROPERTY(QString noResultsText READ noResultsText NOTIFY searchTextChanged)
    Q_PROPERTY(bool canClearRecordings READ canClearRecordings NOTIFY contentChanged)
    Q_PROPERTY(bool canClearAll READ canClearAll NOTIFY contentChanged)
    Q_PROPERTY(OrvoKeyboard::HistoryListModel* list READ list CONSTANT)
    Q_PROPERTY(OrvoKeyboard::HistorySettingsCardViewModel* settingsCard READ settingsCard CONSTANT)
    // "", "clearAll", "clearRecordings", "deleteRecord", "deleteRecording" or "retryFromRecording".
    Q_PROPERTY(QString activeDialog READ activeDialogName NOTIFY dialogChanged)
    Q_PROPERTY(QString dialogTitle READ dialogTitle NOTIFY dialogChanged)
    Q_PROPERTY(QString dialogMessage READ dialogMessage NOTIFY dialogChanged)
    Q_PROPERTY(QString dialogConfirmTitle READ dialogConfirmTitle NOTIFY dialogChanged)
    Q_PROPERTY(bool dialogConfirmIsDestructive READ dialogConfirmIsDestructive NOTIFY dialogChanged)
    Q_PROPERTY(OrvoKeyboard::HistoryRecordDetailSheetViewModel* detailSheet READ detailSheet NOTIFY
                   detailSheetChanged)
    Q_PROPERTY(OrvoKeyboard::HistoryFeedbackViewModel* feedbackForm READ feedbackForm NOTIFY feedbackChanged)
    Q_PROPERTY(CommonUI::ToastPresenter* successToast READ successToast CONSTANT)
    Q_PROPERTY(CommonUI::ToastPresenter* errorToast READ errorToast CONSTANT)

public:
    using Sleep = std::function<QCoro::Task<>(std::chrono::milliseconds, CommonKit::CancellationToken)>;
    using Retry = std::function<QCoro::Task<>(QUuid recordID, HistoryRetryCoordinator::Mode mode)>;
    using Mode = HistoryRetryCoordinator::Mode;

    using Dialog = HistoryConfirmationDialog::Kind;

    static constexpr qint64 pageSize = 80;
    static constexpr std::chrono::milliseconds highlightDuration{1500};
    static constexpr double toastDuration = 2.5;

    struct Collaborators {
        // The window's context: the list reads its store, the actions write through it.
        std::shared_ptr<ModelContext> context;
        // The window's list model, kept while the user switches pages; none: one of the page's own.
        std::shared_ptr<HistoryListDataSource> dataSource;
        // Where the search text lives while the page comes and goes; none: the page keeps its own.
        LinuxSidebarTabState* tabState = nullptr;
        // Default: StatsService::shared().
        StatsService* stats = nullptr;
        // Default: HistoryAudioPlaybackController::shared().
        TessimarCore::HistoryAudioPlaybackController* player = nullptr;
        // Default: RecordingHistoryManager::shared().
        const TessimarCore::RecordingHistoryManager* recordings = nullptr;
        // Asks the helper to retry; none: every retry fails as if the helper did not answer.
        Retry retry;
        // Where ".historyRetryCompleted" goes; default LocalNotificationCenter::shared().
        LocalNotificationCenter* notifications = nullptr;
        // The transient states' and the toasts' waits; default CommonKit::sleepFor.
        Sleep sleep;
        // Default: the clipboard, as plain text.
        std::function<void(const QString&)> copyText;
        // The retention option; default AppConfig::standardDefaults().
        std::shared_ptr<CommonSettings::UserDefaults> defaults;
        // Default: the current time.
        std::function<QDateTime()> now;
        // The feedback form's (its sleep defaults to the page's).
        HistoryFeedbackViewModel::Collaborators feedback;
    };

    // `isActive` as the window passes it: true while history is the selected page.
    explicit HistoryViewModel(Collaborators collaborators, bool isActive = true, QObject* parent = nullptr);
    ~HistoryViewModel() override;

    bool isActive() const { return m_isActive; }
    void setActive(bool active);
    QString searchText() const;
    void setSearchText(const QString& text);
    QString trimmedSearchText() const { return searchText().trimmed(); }
    bool isSearching() const { return !trimmedSearchText().isEmpty(); }
    QString noResultsText() const;
    QString contentState() const;
    bool canClearRecordings() const;
    bool canClearAll() const;
    HistoryListModel* list() { return &m_list; }
    HistoryListDataSource& dataSource() const { return *m_dataSource; }
    HistorySettingsCardViewModel* settingsCard() { return m_settingsCard.get(); }
    HistoryRecordDetailSheetViewModel* detailSheet() const { return m_detailSheet; }
    HistoryFeedbackViewModel* feedbackForm() const { return m_feedbackForm; }
    CommonUI::ToastPresenter* successToast() { return &m_successToast; }
    CommonUI::ToastPresenter* errorToast() { return &m_errorToast; }

    const HistoryConfirmationDialog& dialog() const { return m_dialog; }
    Dialog activeDialog() const { return m_dialog.kind; }
    QString dialogTitle() const { return m_dialog.title(); }
    QString dialogMessage() const { return m_dialog.message(); }
    QString dialogConfirmTitle() const { return m_dialog.confirmTitle(); }
    bool dialogConfirmIsDestructive() const { return m_dialog.confirmIsDestructive(); }

    std::optional<QUuid> retryingRecordID() const { return m_retryingRecordID; }
    std::optional<Mode> retryingMode() const { return m_retryingMode; }
    std::optional<QUuid> highlightedRetriedRecordID() const { return m_highlightedRetriedRecordID; }
    std::optional<QUuid> activePlaybackRecordID() const { return m_activePlaybackRecordID; }
    std::optional<QUuid> feedbackRecordID() const { return m_feedbackRecordID; }
    // The last action or playback started; tests wait for it.
    const CommonKit::TaskHandle& lastTask() const { return m_lastTask; }

    Q_INVOKABLE QString text(const QString& key, const QStringList& arguments = {}) const;
    // The more menu.
    Q_INVOKABLE void prepareClearRecordings();
    Q_INVOKABLE void requestClearAll();
    // The open dialog's buttons; closing it otherwise cancels.
    Q_INVOKABLE void confirmDialog();
    Q_INVOKABLE void cancelDialog();
    Q_INVOKABLE void closeDetailSheet();
    // A row of the list came into view: the next page loads when the list nears its end.
    Q_INVOKABLE void rowAppeared(const QString& recordId);
    // The page left the window: observation off, playback stopped.
    Q_INVOKABLE void disappeared();

    // A row's action: "retry", "retryFromRecording", "feedback", "delete", "deleteRecording",
    // "viewDetails", "play".
    void handleRowAction(const QUuid& recordID, const QString& action);
    void playRecording(const QUuid& recordID);
    void toggleFeedback(const QUuid& recordID);
    void retryRecord(const QUuid& recordID, Mode mode);
    // A successful record with a stored file name, decryptable or not.
    static bool canDeleteRecording(const TranscriptionRecord& record);

Q_SIGNALS:
    void isActiveChanged();
    void searchTextChanged();
    void contentChanged();
    void dialogChanged();
    void detailSheetChanged();
    void feedbackChanged();

private:
    QString activeDialogName() const { return m_dialog.name(); }
    std::shared_ptr<TranscriptionRecord> loadedRecord(const QUuid& id) const;
    void load();
    void searchChanged();
    void listChanged();
    void updateRows();
    void openDialog(Dialog dialog);
    void showSuccessToast(const QString& key);
    void showErrorToast(const QString& message = {});
    void launchAction(std::function<QCoro::Task<>()> action);
    void markRetriedRecordUpdated(const QUuid& id);
    void closeFeedback();

    QCoro::Task<> clearSuccessfulRecordings();
    QCoro::Task<> clearAllHistory();
    QCoro::Task<> deleteRecord(std::shared_ptr<TranscriptionRecord> record);
    void deleteRecording(const TranscriptionRecord& record);
    QCoro::Task<> runRetry(QUuid recordID, Mode mode);
    QCoro::Task<> runPlayback(QUuid recordID, QString filename);

    std::shared_ptr<ModelContext> m_context;
    std::shared_ptr<HistoryListDataSource> m_dataSource;
    QPointer<LinuxSidebarTabState> m_tabState;
    QPointer<StatsService> m_stats;
    QPointer<TessimarCore::HistoryAudioPlaybackController> m_player;
    const TessimarCore::RecordingHistoryManager& m_recordings;
    Retry m_retry;
    LocalNotificationCenter& m_notifications;
    Sleep m_sleep;
    std::function<void(const QString&)> m_copyText;
    std::function<QDateTime()> m_now;
    HistoryFeedbackViewModel::Collaborators m_feedbackCollaborators;

    // The waits still running (highlight, toasts), cancelled when the page goes.
    QList<CommonKit::TaskHandle> m_waits;
    bool m_isActive = false;
    QString m_localSearchText;
    QString m_appliedSearch;
    HistoryListModel m_list;
    std::unique_ptr<HistorySettingsCardViewModel> m_settingsCard;
    CommonUI::ToastPresenter m_successToast;
    CommonUI::ToastPresenter m_errorToast;

    HistoryConfirmationDialog m_dialog;
    std::shared_ptr<TranscriptionRecord> m_recordPendingDeletion;
    std::shared_ptr<TranscriptionRecord> m_recordPendingAudioDeletion;
    std::shared_ptr<TranscriptionRecord> m_recordPendingRetryFromRecording;
    std::optional<QUuid> m_feedbackRecordID;
    std::optional<QUuid> m_retryingRecordID;
    std::optional<Mode> m_retryingMode;
    std::optional<QUuid> m_highlightedRetriedRecordID;
    std::optional<QUuid> m_activePlaybackRecordID;
    QPointer<HistoryRecordDetailSheetViewModel> m_detailSheet;
    QPointer<HistoryRecordDetailSheetViewModel> m_retiredDetailSheet;
    QPointer<HistoryFeedbackViewModel> m_feedbackForm;
    QPointer<HistoryFeedbackViewModel> m_retiredFeedbackForm;
    CommonKit::TaskHandle m_lastTask;
};

} // namespace OrvoKeyboard
