#pragma once

#include <CommonKit/CancellationToken.h>
#include <CommonKit/TaskLauncher.h>
#include <CommonUI/ToastPresenter.h>

#include <QCoroTask>
#include <QObject>
#include <QString>
#include <QUrl>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace OrvoKeyboard {

struct TranscriptionRecord;

// The inline form under a history row in which the user writes feedback about that dictation, and sends
// it with the transcript (until its row is closed) and the kept recording (when there is one and the
// switch stays on). The text is sent exactly as typed; submit waits for text that is not blank. A refusal
// for an account that may not send feedback (anonymous) opens a prepared e-mail with the text instead and
// keeps the text; any other failure shows "feedback.error" at the top for 2.5 s and keeps the text; a
// cancelled submission shows nothing. Main thread.
class HistoryFeedbackViewModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString feedbackText READ feedbackText WRITE setFeedbackText NOTIFY changed)
    Q_PROPERTY(bool isSubmitting READ isSubmitting NOTIFY changed)
    Q_PROPERTY(bool includeAudio READ includeAudio WRITE setIncludeAudio NOTIFY changed)
    Q_PROPERTY(bool audioAvailable READ audioAvailable CONSTANT)
    Q_PROPERTY(bool showTranscription READ showTranscription NOTIFY changed)
    Q_PROPERTY(QString transcript READ transcript CONSTANT)
    Q_PROPERTY(QString placeholder READ placeholder NOTIFY changed)
    Q_PROPERTY(bool canSubmit READ canSubmit NOTIFY changed)
    Q_PROPERTY(CommonUI::ToastPresenter* toast READ toast CONSTANT)

public:
    using Sleep = std::function<QCoro::Task<>(std::chrono::milliseconds, CommonKit::CancellationToken)>;
    // Sends the feedback; throws as HistoryFeedbackSubmission::submit does.
    using Submit = std::function<QCoro::Task<>(TranscriptionRecord record, QString content,
                                               bool includeTranscript, bool includeAudio, QString deviceInfo,
                                               CommonKit::CancellationToken cancel)>;

    static constexpr double toastDuration = 2.5;

    struct Collaborators {
        // Default: HistoryFeedbackSubmission::submit with the program's clients.
        Submit submit;
        // Whether the record's recording can be attached; default HistoryFeedbackSubmission::audioURL.
        std::function<bool(const TranscriptionRecord&)> hasAudio;
        // Opens the prepared e-mail; default LinkOpener::shared().
        std::function<bool(const QUrl&)> openUrl;
        // Default: QSysInfo::prettyProductName().
        std::optional<QString> deviceInfo;
        // A preview sends nothing; default AppRuntime::isPreview().
        std::optional<bool> isPreview;
        // The toast's wait; default CommonKit::sleepFor.
        Sleep sleep;
    };

    HistoryFeedbackViewModel(std::shared_ptr<TranscriptionRecord> record, Collaborators collaborators,
                             QObject* parent = nullptr);
    ~HistoryFeedbackViewModel() override;

    QString feedbackText() const { return m_feedbackText; }
    void setFeedbackText(const QString& text);
    bool isSubmitting() const { return m_isSubmitting; }
    bool includeAudio() const { return m_includeAudio; }
    void setIncludeAudio(bool include);
    bool audioAvailable() const { return m_audioAvailable; }
    bool showTranscription() const { return m_showTranscription; }
    QString transcript() const;
    QString placeholder() const;
    bool canSubmit() const;
    CommonUI::ToastPresenter* toast() { return &m_toast; }
    const CommonKit::TaskHandle& submissionTask() const { return m_submission; }

    Q_INVOKABLE QString text(const QString& key) const;
    // The transcript row's close button: the transcript is neither shown nor sent any more.
    Q_INVOKABLE void hideTranscription();
    Q_INVOKABLE void submit();
    // Cancels a running submission, then reports the cancellation.
    Q_INVOKABLE void cancel();
    // The form closed: a running submission is cancelled, nothing is reported.
    void abandon() { m_submission.cancel(); }

Q_SIGNALS:
    void changed();
    void submitted();
    void cancelled();

private:
    QCoro::Task<> submitFeedback(CommonKit::CancellationToken token);
    void openMailtoFallback();
    void setSubmitting(bool submitting);

    std::shared_ptr<TranscriptionRecord> m_record;
    Submit m_submit;
    std::function<bool(const QUrl&)> m_openUrl;
    QString m_deviceInfo;
    bool m_isPreview;
    Sleep m_sleep;
    QString m_feedbackText;
    bool m_isSubmitting = false;
    bool m_includeAudio = true;
    bool m_audioAvailable = false;
    bool m_showTranscription = true;
    CommonKit::TaskHandle m_submission;
    QList<CommonKit::TaskHandle> m_waits;
    CommonUI::ToastPresenter m_toast;
};

} // namespace OrvoKeyboard
