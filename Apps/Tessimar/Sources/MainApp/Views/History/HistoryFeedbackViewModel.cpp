#include <CommonAuth/FeedbackError.h>
#include <CommonKit/LogKit.h>
#include <CommonKit/Sleep.h>
#include <CommonKit/UuidText.h>
#include <Shared/Config/AppConfig.h>
#include <Shared/Config/AppRuntime.h>
#include <Shared/Models/TranscriptionRecord.h>
#include <Shared/Services/HistoryFeedbackSubmission.h>
#include <TessimarCore/Models/LocalizedStrings.h>
#include <TessimarCore/Services/History/RecordingHistoryManager.h>

#include <QPointer>
#include <QSysInfo>

#include <MainApp/Views/History/HistoryFeedbackViewModel.h>
#include <MainApp/Views/Links/LinkOpener.h>

namespace OrvoKeyboard {

namespace {

const CommonKit::LogCategory historyFeedbackViewModelLog{QStringLiteral("Feedback")};

QString feedbackFormText(const QString& key, const QStringList& arguments = {}) {
    return TessimarCore::LocalizedStrings::localized(key, arguments);
}

QCoro::Task<> runFeedbackFormAfter(HistoryFeedbackViewModel::Sleep sleep, std::chrono::milliseconds delay,
                                   QPointer<QObject> context, std::function<void()> action,
                                   CommonKit::CancellationToken token) {
    co_await sleep(delay, token);
    if (context)
        action();
}

} // namespace

HistoryFeedbackViewModel::HistoryFeedbackViewModel(std::shared_ptr<TranscriptionRecord> record,
                                                   Collaborators collaborators, QObject* parent)
    : QObject(parent)
    , m_record(std::move(record))
    , m_submit(collaborators.submit
                   ? std::move(collaborators.submit)
                   : Submit([](TranscriptionRecord record, QString content, bool includeTranscript,
                               bool includeAudio, QString deviceInfo, CommonKit::CancellationToken cancel) {
                         return HistoryFeedbackSubmission::submit(std::move(record), std::move(content),
                                                                  includeTranscript, includeAudio,
                                                                  std::move(deviceInfo), std::move(cancel));
                     }))
    , m_openUrl(collaborators.openUrl ? std::move(collaborators.openUrl) : LinkOpener::shared().urlOpener())
    , m_deviceInfo(collaborators.deviceInfo.value_or(QSysInfo::prettyProductName()))
    , m_isPreview(collaborators.isPreview.value_or(AppRuntime::isPreview()))
    , m_sleep(collaborators.sleep ? std::move(collaborators.sleep) : Sleep(CommonKit::sleepFor))
    , m_toast(
          [this](std::chrono::milliseconds delay, QObject* context, std::function<void()> action) {
              m_waits.append(CommonKit::launch(this, [sleep = m_sleep, delay, context = QPointer(context),
                                                      action](CommonKit::CancellationToken token) {
                  return runFeedbackFormAfter(sleep, delay, context, action, token);
              }));
          },
          this) {
    m_audioAvailable =
        collaborators.hasAudio
            ? collaborators.hasAudio(*m_record)
            : HistoryFeedbackSubmission::audioURL(*m_record, TessimarCore::RecordingHistoryManager::shared())
                  .has_value();
    m_toast.setType(CommonUI::ToastPresenter::Error);
    m_toast.setDuration(toastDuration);
}

HistoryFeedbackViewModel::~HistoryFeedbackViewModel() {
    // Leaving the form cancels a running submission.
    m_submission.cancel();
    for (const CommonKit::TaskHandle& wait : std::as_const(m_waits))
        wait.cancel();
}

void HistoryFeedbackViewModel::setFeedbackText(const QString& text) {
    if (text == m_feedbackText)
        return;
    m_feedbackText = text;
    Q_EMIT changed();
}

void HistoryFeedbackViewModel::setIncludeAudio(bool include) {
    if (include == m_includeAudio)
        return;
    m_includeAudio = include;
    Q_EMIT changed();
}

QString HistoryFeedbackViewModel::transcript() const {
    return m_record->displayText();
}

QString HistoryFeedbackViewModel::placeholder() const {
    if (m_showTranscription)
        return feedbackFormText(QStringLiteral("feedback.howToImproveTranscription"));
    return feedbackFormText(QStringLiteral("feedback.howToImproveApp %@"), {AppConfig::productName()});
}

bool HistoryFeedbackViewModel::canSubmit() const {
    return !m_isSubmitting && !m_feedbackText.trimmed().isEmpty();
}

QString HistoryFeedbackViewModel::text(const QString& key) const {
    return feedbackFormText(key);
}

void HistoryFeedbackViewModel::hideTranscription() {
    if (!m_showTranscription || m_isSubmitting)
        return;
    m_showTranscription = false;
    Q_EMIT changed();
}

void HistoryFeedbackViewModel::setSubmitting(bool submitting) {
    if (submitting == m_isSubmitting)
        return;
    m_isSubmitting = submitting;
    Q_EMIT changed();
}

void HistoryFeedbackViewModel::submit() {
    if (!canSubmit())
        return;
    m_submission =
        CommonKit::launch(this, [self = QPointer(this)](CommonKit::CancellationToken token) -> QCoro::Task<> {
            if (self)
                co_await self->submitFeedback(token);
        });
}

void HistoryFeedbackViewModel::cancel() {
    m_submission.cancel();
    Q_EMIT cancelled();
}

QCoro::Task<> HistoryFeedbackViewModel::submitFeedback(CommonKit::CancellationToken token) {
    if (m_isPreview)
        co_return;
    setSubmitting(true);
    const QPointer self(this);
    const QUuid recordId = m_record->id;
    try {
        co_await m_submit(*m_record, m_feedbackText, m_showTranscription, m_includeAudio && m_audioAvailable,
                          m_deviceInfo, token);
        if (!self)
            co_return;
        setFeedbackText({});
        CommonKit::logInfo(QStringLiteral("Feedback submitted for record ") + CommonKit::uuidText(recordId),
                           historyFeedbackViewModelLog);
        setSubmitting(false);
        Q_EMIT submitted();
    } catch (const CommonKit::CancelledError&) {
        if (self)
            setSubmitting(false);
    } catch (const std::exception& error) {
        if (!self)
            co_return;
        const auto* refusal = dynamic_cast<const CommonAuth::FeedbackError*>(&error);
        if (refusal && refusal->shouldFallbackToEmail()) {
            CommonKit::logInfo(QStringLiteral("Anonymous user, falling back to mailto"),
                               historyFeedbackViewModelLog);
            openMailtoFallback();
        } else {
            CommonKit::logError(QStringLiteral("Feedback submission failed type=") +
                                    CommonKit::Error::typeName(typeid(error)),
                                historyFeedbackViewModelLog);
            m_toast.setMessage(feedbackFormText(QStringLiteral("feedback.error")));
            m_toast.setPresented(true);
        }
        setSubmitting(false);
    }
}

void HistoryFeedbackViewModel::openMailtoFallback() {
    if (const std::optional<QUrl> mail = AppConfig::feedbackMailtoURL(m_feedbackText))
        m_openUrl(*mail);
}

} // namespace OrvoKeyboard
