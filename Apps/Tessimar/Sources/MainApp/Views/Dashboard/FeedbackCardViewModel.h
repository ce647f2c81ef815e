#pragma once

#include <CommonKit/CancellationToken.h>
#include <CommonKit/TaskLauncher.h>
#include <Shared/Models/HistoryRecordDetailContent.h>

#include <QCoroTask>
#include <QDateTime>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <QVariantMap>

#include <MainApp/Views/History/HistoryRecordDetailSheetViewModel.h>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace CommonAuth {
class FeedbackClient;
}

namespace OrvoKeyboard {

struct TranscriptionRecord;

// The dashboard's card of the newest dictation: a short preview with its time, application, mode and
// words; copying its text; its detail sheet; and an inline form that sends feedback about it, with its
// diagnostics and, while quoted, its transcript. A refusal of the account (403) opens a pre-addressed
// e-mail instead of showing an error; other failures show "feedback.error" and keep the draft. After a
// success the card shows a success line for 2 s, then the preview again. The card's state belongs to its
// place on the page: a new record changes what it shows and sends, never its mode, draft or flags.
// Without a record the card shows nothing. Main thread.
class FeedbackCardViewModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool hasRecord READ hasRecord NOTIFY recordChanged)
    // "transcript", "feedback" or "success".
    Q_PROPERTY(QString cardState READ cardStateName NOTIFY cardStateChanged)
    Q_PROPERTY(QString previewText READ previewText NOTIFY recordChanged)
    Q_PROPERTY(QString relativeTime READ relativeTime NOTIFY timeChanged)
    Q_PROPERTY(bool hasAppTag READ hasAppTag NOTIFY recordChanged)
    Q_PROPERTY(QString appName READ appName NOTIFY recordChanged)
    Q_PROPERTY(QString modeIcon READ modeIcon NOTIFY recordChanged)
    Q_PROPERTY(QString wordCountText READ wordCountText NOTIFY recordChanged)
    Q_PROPERTY(bool canViewFullOutput READ canViewFullOutput NOTIFY recordChanged)
    Q_PROPERTY(QString feedbackText READ feedbackText WRITE setFeedbackText NOTIFY feedbackTextChanged)
    Q_PROPERTY(bool canSubmit READ canSubmit NOTIFY formChanged)
    Q_PROPERTY(bool isSubmitting READ isSubmitting NOTIFY formChanged)
    // Empty while there is none.
    Q_PROPERTY(QString submitError READ submitErrorText NOTIFY formChanged)
    Q_PROPERTY(bool showTranscription READ showTranscription NOTIFY formChanged)
    Q_PROPERTY(QString placeholder READ placeholder NOTIFY formChanged)
    Q_PROPERTY(bool isHovered READ isHovered WRITE setHovered NOTIFY hoveredChanged)
    Q_PROPERTY(bool isCopied READ isCopied NOTIFY copiedChanged)
    Q_PROPERTY(bool showsDetail READ showsDetail NOTIFY detailChanged)
    // The history's detail sheet of the newest record while it is open.
    Q_PROPERTY(
        OrvoKeyboard::HistoryRecordDetailSheetViewModel* detailSheet READ detailSheet NOTIFY detailChanged)

public:
    enum class CardState { transcript, feedback, success };

    using Sleep = std::function<QCoro::Task<>(std::chrono::milliseconds, CommonKit::CancellationToken)>;

    struct Collaborators {
        // Default: FeedbackClient::shared(), reached when feedback is first sent.
        CommonAuth::FeedbackClient* client = nullptr;
        // Where the mail fallback goes; default LinkOpener::shared().
        std::function<bool(const QUrl&)> openUrl;
        // The copied state's and the success line's waits; default CommonKit::sleepFor.
        Sleep sleep;
        // The current time, for the record's age; default the current UTC time.
        std::function<QDateTime()> now;
        // Default: AppConfig::variant(); "alpha" sends the developer's diagnostics.
        std::optional<QString> variant;
        // Default: AppRuntime::isPreview(); a preview sends nothing.
        std::optional<bool> isPreview;
    };

    static constexpr std::chrono::milliseconds copiedDuration{1500};
    static constexpr std::chrono::milliseconds successDuration{2000};
    static constexpr qsizetype titleLength = 80;
    static inline const QString logCategory = QStringLiteral("Feedback");

    explicit FeedbackCardViewModel(Collaborators collaborators, QObject* parent = nullptr);
    ~FeedbackCardViewModel() override;

    // The text as the preview shows it: line ends made line feeds, and every run of blank lines (white
    // space between them included) folded into one line break.
    static QString preparedText(const QString& displayText);

    void setRecord(std::shared_ptr<TranscriptionRecord> record);
    const std::shared_ptr<TranscriptionRecord>& record() const { return m_record; }
    bool hasRecord() const { return bool(m_record); }
    CardState cardState() const { return m_cardState; }
    QString previewText() const;
    QString relativeTime() const;
    bool hasAppTag() const;
    QString appName() const;
    QString modeIcon() const;
    QString wordCountText() const;
    bool canViewFullOutput() const;
    QString feedbackText() const { return m_feedbackText; }
    void setFeedbackText(const QString& text);
    bool canSubmit() const;
    bool isSubmitting() const { return m_isSubmitting; }
    const std::optional<QString>& submitError() const { return m_submitError; }
    bool showTranscription() const { return m_showTranscription; }
    QString placeholder() const;
    bool isHovered() const { return m_isHovered; }
    void setHovered(bool hovered);
    bool isCopied() const { return m_isCopied; }
    bool showsDetail() const { return m_detailSheet != nullptr; }
    HistoryRecordDetailSheetViewModel* detailSheet() const { return m_detailSheet; }
    // The running or last submission.
    const std::optional<CommonKit::TaskHandle>& submission() const { return m_submission; }

    // The age shown is computed again.
    void refreshTime();

    Q_INVOKABLE void startFeedback();
    // Empties the draft, drops the error line and quotes the transcript again; a running submission goes on.
    Q_INVOKABLE void cancelFeedback();
    Q_INVOKABLE void hideTranscription();
    // The whole display text, unprepared, on the clipboard as plain text.
    Q_INVOKABLE void copy();
    Q_INVOKABLE void submit();
    Q_INVOKABLE void viewFullOutput();
    Q_INVOKABLE void closeDetail();

Q_SIGNALS:
    void recordChanged();
    void timeChanged();
    void cardStateChanged();
    void feedbackTextChanged();
    void formChanged();
    void hoveredChanged();
    void copiedChanged();
    void detailChanged();

private:
    QString cardStateName() const;
    QString submitErrorText() const { return m_submitError.value_or(QString()); }
    void setCardState(CardState state);
    void setCopied(bool copied);
    void showSuccess();
    void returnToTranscript();
    // The request is abandoned only when the card goes; Cancel lets it run.
    QCoro::Task<> submitFeedback(CommonKit::CancellationToken token);
    void openMailtoFallback();

    QPointer<CommonAuth::FeedbackClient> m_client;
    bool m_usesSharedClient;
    std::function<bool(const QUrl&)> m_openUrl;
    Sleep m_sleep;
    std::function<QDateTime()> m_now;
    QString m_variant;
    bool m_isPreview;

    std::shared_ptr<TranscriptionRecord> m_record;
    CardState m_cardState = CardState::transcript;
    QString m_feedbackText;
    bool m_isSubmitting = false;
    std::optional<QString> m_submitError;
    bool m_isHovered = false;
    bool m_isCopied = false;
    bool m_showTranscription = true;
    QPointer<HistoryRecordDetailSheetViewModel> m_detailSheet;
    // The sheet closed last, kept until the next one goes so that its view never reads a deleted model.
    QPointer<HistoryRecordDetailSheetViewModel> m_closedDetailSheet;
    std::optional<CommonKit::TaskHandle> m_submission;
    std::optional<CommonKit::TaskHandle> m_successWait;
    // Every copy's wait runs to its end; the first to end clears the copied state.
    QList<CommonKit::TaskHandle> m_copyWaits;
};

} // namespace OrvoKeyboard
