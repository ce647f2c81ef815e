#pragma once

#include <CommonKit/CancellationToken.h>
#include <CommonKit/TaskLauncher.h>

#include <QCoroTask>
#include <QList>
#include <QObject>
#include <QString>
#include <QUuid>
#include <QVariantList>

#include <MainApp/Views/History/HistoryRowAction.h>
#include <chrono>
#include <functional>
#include <memory>

namespace OrvoKeyboard {

struct TranscriptionRecord;

// One record of the history list: its time and text (line breaks normalised, blank lines dropped), the
// failure tone and the retry hint of a failed record, the retry-from-recording progress, the action
// buttons shown at the trailing edge while the pointer is over the row (or, while the record's recording
// is the player's, the playback button alone), the more menu and the context menu. Copying is the row's
// own work, with a confirmation for 1.5 s after each copy (the first copy's end clears it); every other
// action goes to the page as `actionRequested`. The page sets the retry, highlight and playback flags.
// Main thread.
class HistoryRowViewModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString recordId READ recordIdText CONSTANT)
    Q_PROPERTY(QString timeText READ timeText NOTIFY recordChanged)
    Q_PROPERTY(QString text READ text NOTIFY recordChanged)
    // "primary" (successful), "secondary" (cancelled) or "orange" (failed).
    Q_PROPERTY(QString textTone READ textTone NOTIFY recordChanged)
    Q_PROPERTY(bool showsRetryHint READ showsRetryHint NOTIFY recordChanged)
    Q_PROPERTY(bool isFailed READ isFailed NOTIFY recordChanged)
    Q_PROPERTY(bool isRetrying READ isRetrying NOTIFY stateChanged)
    Q_PROPERTY(bool isRetryingFromRecording READ isRetryingFromRecording NOTIFY stateChanged)
    Q_PROPERTY(bool isHighlighted READ isHighlighted NOTIFY stateChanged)
    Q_PROPERTY(bool isRecordingActive READ isRecordingActive NOTIFY stateChanged)
    Q_PROPERTY(bool isRecordingPlaying READ isRecordingPlaying NOTIFY stateChanged)
    Q_PROPERTY(bool isRecordingLoading READ isRecordingLoading NOTIFY stateChanged)
    Q_PROPERTY(bool isHovered READ isHovered WRITE setHovered NOTIFY stateChanged)
    Q_PROPERTY(bool isCopied READ isCopied NOTIFY stateChanged)
    Q_PROPERTY(bool shouldShowActionOverlay READ shouldShowActionOverlay NOTIFY stateChanged)
    Q_PROPERTY(bool showsPersistentRecordingAction READ showsPersistentRecordingAction NOTIFY stateChanged)
    // "highlight", "recording", "hover" or "clear", the first that holds.
    Q_PROPERTY(QString background READ background NOTIFY stateChanged)
    Q_PROPERTY(QVariantList hoverActions READ hoverActionsVariant NOTIFY actionsChanged)
    Q_PROPERTY(QVariantList moreMenuActions READ moreMenuActionsVariant NOTIFY actionsChanged)
    Q_PROPERTY(QVariantList contextMenuActions READ contextMenuActionsVariant NOTIFY actionsChanged)
    Q_PROPERTY(QString playbackName READ playbackName NOTIFY actionsChanged)

public:
    using Sleep = std::function<QCoro::Task<>(std::chrono::milliseconds, CommonKit::CancellationToken)>;
    using CopyText = std::function<void(const QString&)>;

    static constexpr std::chrono::milliseconds copiedDuration{1500};

    // What the page decides for the row.
    struct PageState {
        bool isRetrying = false;
        bool isRetryingFromRecording = false;
        bool isHighlighted = false;
        bool isRecordingActive = false;
        bool isRecordingPlaying = false;
        bool isRecordingLoading = false;
        friend bool operator==(const PageState&, const PageState&) = default;
    };

    HistoryRowViewModel(std::shared_ptr<TranscriptionRecord> record, Sleep sleep, CopyText copyText,
                        QObject* parent = nullptr);
    ~HistoryRowViewModel() override;

    const std::shared_ptr<TranscriptionRecord>& record() const { return m_record; }
    // The same record read again (a refresh of the list).
    void setRecord(std::shared_ptr<TranscriptionRecord> record);
    QUuid recordId() const { return m_id; }
    void setPageState(const PageState& state);
    const PageState& pageState() const { return m_page; }

    QString timeText() const;
    QString text() const;
    QString textTone() const;
    bool showsRetryHint() const;
    bool isFailed() const;
    bool isCancelled() const;
    bool canRetry() const;
    bool canRetryFromRecording() const;
    bool canPlayHistoryAudio() const;
    // A successful record whose stored file name is present, decryptable or not.
    bool canDeleteRecording() const;

    bool isRetrying() const { return m_page.isRetrying; }
    bool isRetryingFromRecording() const { return m_page.isRetryingFromRecording; }
    bool isHighlighted() const { return m_page.isHighlighted; }
    bool isRecordingActive() const { return m_page.isRecordingActive; }
    bool isRecordingPlaying() const { return m_page.isRecordingPlaying; }
    bool isRecordingLoading() const { return m_page.isRecordingLoading; }
    bool isHovered() const { return m_isHovered; }
    void setHovered(bool hovered);
    bool isCopied() const { return m_isCopied; }
    bool shouldShowActionOverlay() const;
    bool showsPersistentRecordingAction() const;
    QString background() const;
    QString playbackName() const;

    // The hover buttons left to right (a failed record that cannot be retried has no first button); the
    // persistent variant shows only "play".
    QList<HistoryRowAction> hoverActions() const;
    QList<HistoryRowAction> moreMenuActions() const;
    QList<HistoryRowAction> contextMenuActions() const;

    // A button or menu entry was chosen: "copy" copies, the rest go to the page.
    Q_INVOKABLE void trigger(const QString& action);
    Q_INVOKABLE QString localized(const QString& key) const;
    void copyWithFeedback(const QString& text);

    // Carriage-return line feeds and carriage returns become line feeds; blank lines vanish.
    static QString normalizedText(const QString& text);

    // The views that show the row come and go: a row the list let go of lives until its last view has
    // gone, since QML reads the properties of a deleted row as null in every binding still alive.
    Q_INVOKABLE void viewAppeared() { ++m_views; }
    Q_INVOKABLE void viewDisappeared();
    int viewCount() const { return m_views; }

Q_SIGNALS:
    void recordChanged();
    void stateChanged();
    void actionsChanged();
    void actionRequested(const QUuid& recordId, const QString& action);
    void lastViewDisappeared();

private:
    QString recordIdText() const;
    QVariantList hoverActionsVariant() const;
    QVariantList moreMenuActionsVariant() const;
    QVariantList contextMenuActionsVariant() const;
    HistoryRowAction copyButton() const;
    HistoryRowAction retryButton() const;
    HistoryRowAction playbackButton() const;
    // Delete recording (a successful record with one) and delete, destructive both.
    QList<HistoryRowAction> deletionActions() const;
    HistoryRowAction entry(const QString& action, const QString& titleKey, const QString& symbol) const;
    void changed();

    std::shared_ptr<TranscriptionRecord> m_record;
    QUuid m_id;
    Sleep m_sleep;
    CopyText m_copyText;
    PageState m_page;
    bool m_isHovered = false;
    bool m_isCopied = false;
    int m_views = 0;
    // The confirmations' waits, cancelled with the row.
    QList<CommonKit::TaskHandle> m_waits;
};

} // namespace OrvoKeyboard
