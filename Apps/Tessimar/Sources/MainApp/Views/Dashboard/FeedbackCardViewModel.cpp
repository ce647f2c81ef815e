#include <CommonAuth/FeedbackClient.h>
#include <CommonAuth/FeedbackError.h>
#include <CommonKit/BundleInfo.h>
#include <CommonKit/Graphemes.h>
#include <CommonKit/LogKit.h>
#include <CommonKit/Sleep.h>
#include <Shared/Config/AppConfig.h>
#include <Shared/Config/AppRuntime.h>
#include <Shared/Models/HistoryCalendar.h>
#include <Shared/Models/HistoryFeedbackExtraData.h>
#include <Shared/Models/TranscriptionRecord.h>
#include <TessimarCore/Models/LocalizedStrings.h>

#include <QClipboard>
#include <QGuiApplication>
#include <QRegularExpression>
#include <QSysInfo>
#include <QVariantList>

#include <MainApp/Views/Dashboard/FeedbackCardViewModel.h>
#include <MainApp/Views/Links/LinkOpener.h>

namespace OrvoKeyboard {

namespace {

using CommonAuth::FeedbackError;
using TessimarCore::LocalizedStrings;

const CommonKit::LogCategory feedbackCardViewModelLog{FeedbackCardViewModel::logCategory};

QString failureDescription(const std::exception& error) {
    if (const auto* described = dynamic_cast<const CommonKit::Error*>(&error))
        return described->technicalDescription();
    return QString::fromUtf8(error.what());
}

} // namespace

FeedbackCardViewModel::FeedbackCardViewModel(Collaborators collaborators, QObject* parent)
    : QObject(parent)
    , m_client(collaborators.client)
    , m_usesSharedClient(!collaborators.client)
    , m_openUrl(collaborators.openUrl ? std::move(collaborators.openUrl) : LinkOpener::shared().urlOpener())
    , m_sleep(collaborators.sleep ? std::move(collaborators.sleep) : Sleep(&CommonKit::sleepFor))
    , m_now(collaborators.now ? std::move(collaborators.now)
                              : std::function<QDateTime()>(&QDateTime::currentDateTimeUtc))
    , m_variant(collaborators.variant.value_or(AppConfig::variant()))
    , m_isPreview(collaborators.isPreview.value_or(AppRuntime::isPreview())) {}

FeedbackCardViewModel::~FeedbackCardViewModel() {
    for (const std::optional<CommonKit::TaskHandle>& task : {m_submission, m_successWait})
        if (task)
            task->cancel();
    for (const CommonKit::TaskHandle& wait : m_copyWaits)
        wait.cancel();
}

QString FeedbackCardViewModel::preparedText(const QString& displayText) {
    static const QRegularExpression blankLines(QStringLiteral("\n[ \t\f\v]*\n+"));
    QString text = displayText;
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    text.replace(blankLines, QStringLiteral("\n"));
    return text;
}

void FeedbackCardViewModel::setRecord(std::shared_ptr<TranscriptionRecord> record) {
    if (record == m_record)
        return;
    m_record = std::move(record);
    // The success line goes with the card; its wait ends at once.
    if (!m_record && m_cardState == CardState::success) {
        if (m_successWait)
            m_successWait->cancel();
        returnToTranscript();
    }
    Q_EMIT recordChanged();
    Q_EMIT timeChanged();
}

QString FeedbackCardViewModel::previewText() const {
    return m_record ? preparedText(m_record->displayText()) : QString();
}

QString FeedbackCardViewModel::relativeTime() const {
    return m_record ? HistoryCalendar(m_now()).safeRelativeTime(m_record->createdAt) : QString();
}

bool FeedbackCardViewModel::hasAppTag() const {
    return m_record && m_record->appName.has_value();
}

QString FeedbackCardViewModel::appName() const {
    return m_record ? m_record->appName.value_or(QString()) : QString();
}

QString FeedbackCardViewModel::modeIcon() const {
    return m_record ? m_record->outputModeEnum().icon() : QString();
}

QString FeedbackCardViewModel::wordCountText() const {
    return m_record
               ? LocalizedStrings::localizedCount(QStringLiteral("recent.wordCount %@"), m_record->wordCount,
                                                  {QString::number(m_record->wordCount)})
               : QString();
}

bool FeedbackCardViewModel::canViewFullOutput() const {
    return m_record && !m_record->status;
}

void FeedbackCardViewModel::setFeedbackText(const QString& text) {
    if (text == m_feedbackText)
        return;
    m_feedbackText = text;
    Q_EMIT feedbackTextChanged();
    Q_EMIT formChanged();
}

bool FeedbackCardViewModel::canSubmit() const {
    return !m_isSubmitting && !m_feedbackText.trimmed().isEmpty();
}

QString FeedbackCardViewModel::placeholder() const {
    if (m_showTranscription)
        return LocalizedStrings::localized(QStringLiteral("feedback.howToImproveTranscription"));
    return LocalizedStrings::localized(QStringLiteral("feedback.howToImproveApp %@"),
                                       {AppConfig::productName()});
}

void FeedbackCardViewModel::setHovered(bool hovered) {
    if (hovered == m_isHovered)
        return;
    m_isHovered = hovered;
    Q_EMIT hoveredChanged();
}

void FeedbackCardViewModel::refreshTime() {
    Q_EMIT timeChanged();
}

QString FeedbackCardViewModel::cardStateName() const {
    switch (m_cardState) {
    case CardState::transcript:
        break;
    case CardState::feedback:
        return QStringLiteral("feedback");
    case CardState::success:
        return QStringLiteral("success");
    }
    return QStringLiteral("transcript");
}

void FeedbackCardViewModel::setCardState(CardState state) {
    if (state == m_cardState)
        return;
    m_cardState = state;
    Q_EMIT cardStateChanged();
}

void FeedbackCardViewModel::startFeedback() {
    setCardState(CardState::feedback);
}

void FeedbackCardViewModel::cancelFeedback() {
    setFeedbackText(QString());
    m_submitError.reset();
    m_showTranscription = true;
    Q_EMIT formChanged();
    setCardState(CardState::transcript);
}

void FeedbackCardViewModel::hideTranscription() {
    if (!m_showTranscription)
        return;
    m_showTranscription = false;
    Q_EMIT formChanged();
}

void FeedbackCardViewModel::setCopied(bool copied) {
    if (copied == m_isCopied)
        return;
    m_isCopied = copied;
    Q_EMIT copiedChanged();
}

void FeedbackCardViewModel::copy() {
    if (!m_record)
        return;
    if (QClipboard* clipboard = QGuiApplication::clipboard()) {
        clipboard->clear();
        clipboard->setText(m_record->displayText());
    }
    setCopied(true);
    m_copyWaits.removeIf([](const CommonKit::TaskHandle& wait) { return wait.isFinished(); });
    m_copyWaits.append(CommonKit::launch(
        this, [self = QPointer(this), sleep = m_sleep](CommonKit::CancellationToken token) -> QCoro::Task<> {
            co_await sleep(copiedDuration, token);
            if (self && !token.isCancelled())
                self->setCopied(false);
        }));
}

void FeedbackCardViewModel::viewFullOutput() {
    if (!canViewFullOutput())
        return;
    closeDetail();
    m_detailSheet = new HistoryRecordDetailSheetViewModel(HistoryRecordDetailContent(*m_record),
                                                          {nullptr, m_sleep, {}}, this);
    Q_EMIT detailChanged();
}

void FeedbackCardViewModel::closeDetail() {
    if (!m_detailSheet)
        return;
    m_detailSheet->dismissed();
    delete m_closedDetailSheet.data();
    m_closedDetailSheet = m_detailSheet;
    m_detailSheet = nullptr;
    Q_EMIT detailChanged();
}

void FeedbackCardViewModel::submit() {
    if (!canSubmit())
        return;
    m_submission = CommonKit::launch(
        this, [this](CommonKit::CancellationToken token) { return submitFeedback(std::move(token)); });
}

QCoro::Task<> FeedbackCardViewModel::submitFeedback(CommonKit::CancellationToken token) {
    if (m_isPreview)
        co_return;
    m_isSubmitting = true;
    Q_EMIT formChanged();
    const FeedbackMetadataPolicy policy = m_variant == QLatin1String("alpha")
                                              ? FeedbackMetadataPolicy::developer
                                              : FeedbackMetadataPolicy::production;
    std::optional<QMap<QString, QString>> extraData;
    if (m_record)
        extraData = historyFeedbackExtraData(*m_record, policy, m_showTranscription);
    const QString version = CommonKit::BundleInfo::main().shortVersion;
    const CommonAuth::FeedbackRequest request = CommonAuth::FeedbackRequest::make(
        CommonKit::leadingGraphemes(m_feedbackText, titleLength), m_feedbackText,
        CommonAuth::FeedbackCategory::other, std::nullopt, std::move(extraData),
        version.isEmpty() ? std::nullopt : std::optional(version), QSysInfo::prettyProductName());

    const QPointer<FeedbackCardViewModel> self(this);
    std::optional<QString> failure;
    bool fallBackToMail = false;
    try {
        CommonAuth::FeedbackClient* client =
            m_usesSharedClient ? &CommonAuth::FeedbackClient::shared() : m_client.data();
        if (!client)
            throw FeedbackError::notConfigured();
        co_await client->submitFeedback(request, token);
    } catch (const FeedbackError& error) {
        fallBackToMail = error.shouldFallbackToEmail();
        failure = failureDescription(error);
    } catch (const std::exception& error) {
        failure = failureDescription(error);
    }
    if (!self)
        co_return;
    if (!failure) {
        setFeedbackText(QString());
        m_submitError.reset();
        showSuccess();
        CommonKit::logInfo(QStringLiteral("Feedback submitted successfully"), feedbackCardViewModelLog);
    } else if (fallBackToMail) {
        CommonKit::logInfo(QStringLiteral("Anonymous user, falling back to mailto"),
                           feedbackCardViewModelLog);
        openMailtoFallback();
    } else {
        m_submitError = LocalizedStrings::localized(QStringLiteral("feedback.error"));
        CommonKit::logError(QStringLiteral("Feedback submission failed: ") + *failure,
                            feedbackCardViewModelLog);
    }
    m_isSubmitting = false;
    Q_EMIT formChanged();
}

void FeedbackCardViewModel::showSuccess() {
    setCardState(CardState::success);
    if (m_successWait)
        m_successWait->cancel();
    m_successWait = CommonKit::launch(
        this, [self = QPointer(this), sleep = m_sleep](CommonKit::CancellationToken token) -> QCoro::Task<> {
            try {
                co_await sleep(successDuration, token);
            } catch (const CommonKit::CancelledError&) {
            }
            // A wait cut short made its reset where it was cut.
            if (self && !token.isCancelled())
                self->returnToTranscript();
        });
}

void FeedbackCardViewModel::returnToTranscript() {
    if (!m_showTranscription) {
        m_showTranscription = true;
        Q_EMIT formChanged();
    }
    setCardState(CardState::transcript);
}

void FeedbackCardViewModel::openMailtoFallback() {
    if (const std::optional<QUrl> mail = AppConfig::feedbackMailtoURL(m_feedbackText))
        m_openUrl(*mail);
}

} // namespace OrvoKeyboard
