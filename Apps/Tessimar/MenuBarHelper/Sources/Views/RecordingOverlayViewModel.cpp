#include "RecordingOverlayViewModel.h"

#include "ClipboardCopyButton.h"
#include "ClipboardPromptLayout.h"
#include "OverlayErrorPromptLayout.h"
#include "OverlaySession.h"
#include "RecordingOverlayLayoutMetrics.h"
#include "RecordingOverlayTransitionPolicy.h"
#include "RecordingTimeText.h"
#include "ShimmerTextMetrics.h"
#include "VoiceEditResultPopupLayout.h"

#include <CommonUI/Symbols.h>
#include <TessimarCore/Models/LocalizedStrings.h>
#include <TessimarCore/UI/ProcessingProgressCurve.h>

#include <QJSEngine>

namespace OrvoKeyboardHelper {

using TessimarCore::LocalizedStrings;

namespace Metrics = RecordingOverlayLayoutMetrics;

namespace {

// An alert's resolved text with each "%key%" of its metadata replaced, in the map's order.
QString alertText(const QString& key, const QMap<QString, QString>& metadata) {
    QString text = LocalizedStrings::localized(key);
    for (auto entry = metadata.constBegin(); entry != metadata.constEnd(); ++entry)
        text.replace(QLatin1Char('%') + entry.key() + QLatin1Char('%'), entry.value());
    return text;
}

} // namespace

RecordingOverlayViewModel::RecordingOverlayViewModel(OverlaySession* session, QObject* parent)
    : QObject(parent)
    , m_session(session) {
    m_waveform.setBarCount(5);
    if (session) {
        connect(session, &OverlaySession::observableStateChanged, this, &RecordingOverlayViewModel::refresh);
        // The view's first look is drawn as it is, without a change to animate.
        m_presentation = session->overlay();
        m_drawn = geometryState();
        m_drawnPopupKind = popupKind();
    }
    refresh();
}

OverlayGeometryState RecordingOverlayViewModel::geometryState() const {
    return {m_presentation.container, m_session && m_session->showHandsFreeHint(),
            showsRecordingTimeIndicator()};
}

// Each change is measured against what was drawn before it; once it is drawn it is the new reference, so
// a redraw that changes nothing of the geometry (a new audio level) animates nothing of its own.
void RecordingOverlayViewModel::updateAnimations() {
    OverlayGeometryAnimations geometry;
    OverlayAnimation popup;
    if (m_animatesChanges) {
        geometry =
            RecordingOverlayTransitionPolicy::geometryAnimations(m_drawn, geometryState(), m_reduceMotion);
        popup = RecordingOverlayTransitionPolicy::popupChangeAnimation(
            popupKind() != m_drawnPopupKind, m_presentation.popup.has_value(), geometry);
    }
    if (geometry == m_geometryAnimations && popup == m_popupAnimation)
        return;
    m_geometryAnimations = geometry;
    m_popupAnimation = popup;
    Q_EMIT animationsChanged();
}

void RecordingOverlayViewModel::refresh() {
    if (m_session) {
        // The views' animations are switched before the values they would animate change.
        if (const bool animates = m_session->overlayChangeAnimated(); animates != m_animatesChanges) {
            m_animatesChanges = animates;
            Q_EMIT animatesChangesChanged();
        }
        OverlayPresentation shown = m_session->overlay();
        if (shown.popup != m_presentation.popup)
            ++m_popupGeneration;
        m_presentation = std::move(shown);
        m_waveform.setAudioLevel(m_session->audioLevel());
        m_waveform.setSpectralResiduals(m_session->spectralResiduals());
    }
    updateAnimations();
    Q_EMIT changed();
    m_drawn = geometryState();
    m_drawnPopupKind = popupKind();
}

void RecordingOverlayViewModel::setReduceMotion(bool reduceMotion) {
    if (m_reduceMotion == reduceMotion)
        return;
    m_reduceMotion = reduceMotion;
    m_waveform.setReduceMotion(reduceMotion);
    Q_EMIT changed();
}

QVariantMap RecordingOverlayViewModel::motions() {
    return {{QStringLiteral("none"), OverlayAnimation::none().toVariantMap()},
            {QStringLiteral("processingCancel"), OverlayAnimation::easeInOut(0.2).toVariantMap()},
            {QStringLiteral("cardInsertion"), OverlayAnimation::easeOut(0.2).toVariantMap()},
            {QStringLiteral("cardRemoval"), OverlayAnimation::easeIn(0.2).toVariantMap()},
            {QStringLiteral("hover"), OverlayAnimation::easeInOut(0.2).toVariantMap()},
            {QStringLiteral("glowSweep"), OverlayAnimation::easeInOut(0.5).toVariantMap()}};
}

QString RecordingOverlayViewModel::contentIdentity() const {
    switch (m_presentation.container) {
    case ContainerPhase::hidden:
    case ContainerPhase::idle:
        return QStringLiteral("none");
    case ContainerPhase::hover:
        return QStringLiteral("hover");
    case ContainerPhase::starting:
        return QStringLiteral("startup");
    case ContainerPhase::recording:
    case ContainerPhase::recordingDictating:
    case ContainerPhase::editingSelection:
        return QStringLiteral("pushToTalk");
    case ContainerPhase::recordingHandsFree:
    case ContainerPhase::recordingHandsFreeDictating:
    case ContainerPhase::recordingTranslation:
        return QStringLiteral("handsFree");
    case ContainerPhase::transcribing:
    case ContainerPhase::refining:
    case ContainerPhase::retrying:
        return QStringLiteral("processing");
    }
    return QStringLiteral("none");
}

double RecordingOverlayViewModel::containerWidth() const {
    if (m_presentation.container == ContainerPhase::hidden)
        return 40;
    return Metrics::barSize(m_presentation.container, showsRecordingTimeIndicator(), showsProcessingCancel())
        .width();
}

bool RecordingOverlayViewModel::showsRecordingTimeIndicator() const {
    if (!m_session)
        return false;
    return timeIsRemaining() || m_session->shouldShowRecordingDuration();
}

bool RecordingOverlayViewModel::showsHandsFreeCancel() const {
    switch (m_presentation.container) {
    case ContainerPhase::recordingHandsFree:
    case ContainerPhase::recordingHandsFreeDictating:
    case ContainerPhase::recordingTranslation:
        return true;
    default:
        return false;
    }
}

bool RecordingOverlayViewModel::showsFinishButton() const {
    return m_presentation.container == ContainerPhase::recordingHandsFree ||
           m_presentation.container == ContainerPhase::recordingTranslation;
}

bool RecordingOverlayViewModel::timeIsRemaining() const {
    return m_session &&
           RecordingTimeText::showsRemaining(m_session->isRecording(), m_session->recordingElapsedSeconds());
}

QString RecordingOverlayViewModel::timeText() const {
    if (!m_session)
        return QString();
    if (timeIsRemaining())
        return RecordingTimeText::remaining(m_session->recordingElapsedSeconds());
    return m_session->formattedElapsedRecordingTime();
}

bool RecordingOverlayViewModel::showsProcessingCancel() const {
    return m_session && m_session->shouldShowProcessingCancelButton();
}

QString RecordingOverlayViewModel::processingText() const {
    return LocalizedStrings::localized(m_presentation.container == ContainerPhase::retrying
                                           ? QStringLiteral("overlay.retrying")
                                           : QStringLiteral("overlay.thinking"));
}

bool RecordingOverlayViewModel::showsModeIndicator() const {
    if (!m_session || !m_session->recordingModeIndicatorContent())
        return false;
    switch (m_presentation.container) {
    case ContainerPhase::recording:
    case ContainerPhase::recordingDictating:
        return m_session->showHandsFreeHint() && !hasNotice();
    case ContainerPhase::recordingTranslation:
    case ContainerPhase::editingSelection:
        return true;
    default:
        return false;
    }
}

QString RecordingOverlayViewModel::modeIcon() const {
    const auto content = m_session ? m_session->recordingModeIndicatorContent() : std::nullopt;
    return content ? content->icon : QString();
}

QString RecordingOverlayViewModel::modeText() const {
    const auto content = m_session ? m_session->recordingModeIndicatorContent() : std::nullopt;
    return content ? content->text : QString();
}

double RecordingOverlayViewModel::modeIndicatorWidth() const {
    const auto content = m_session ? m_session->recordingModeIndicatorContent() : std::nullopt;
    return content ? Metrics::modeIndicatorWidth(*content) : 0;
}

QString RecordingOverlayViewModel::noticeText() const {
    return hasNotice() ? m_presentation.recordingContextNotice->notice.visibleText : QString();
}

bool RecordingOverlayViewModel::noticeIsWarning() const {
    return hasNotice() && m_presentation.recordingContextNotice->notice.style ==
                              RecordingContextNotice::Style::fallbackWarning;
}

int RecordingOverlayViewModel::noticePhase() const {
    return hasNotice() ? int(m_presentation.recordingContextNotice->phase) : 0;
}

double RecordingOverlayViewModel::noticeWidth() const {
    return hasNotice() ? Metrics::recordingContextNoticeSize(noticeText()).width() : 0;
}

double RecordingOverlayViewModel::noticeHeight() const {
    return hasNotice() ? Metrics::recordingContextNoticeSize(noticeText()).height() : 0;
}

QString RecordingOverlayViewModel::popupKind() const {
    if (!m_presentation.popup)
        return QString();
    const PopupContent& popup = *m_presentation.popup;
    if (popup.is<PopupContent::Error>())
        return QStringLiteral("error");
    if (popup.hint())
        return QStringLiteral("hint");
    if (popup.alert())
        return QStringLiteral("alert");
    if (popup.is<PopupContent::ClipboardPrompt>())
        return QStringLiteral("clipboardPrompt");
    return QStringLiteral("voiceCommandResult");
}

QVariantMap RecordingOverlayViewModel::popup() const {
    if (!m_presentation.popup)
        return {};
    return {{QStringLiteral("kind"), popupKind()},
            {QStringLiteral("width"), popupWidth()},
            {QStringLiteral("height"), popupHeight()},
            {QStringLiteral("title"), popupTitle()},
            {QStringLiteral("description"), popupDescription()},
            {QStringLiteral("errorAction"), errorAction()},
            {QStringLiteral("errorTitleHeight"), errorTitleHeight()},
            {QStringLiteral("errorDescriptionHeight"), errorDescriptionHeight()},
            {QStringLiteral("alertButtons"), alertButtons()},
            {QStringLiteral("recoveryCopied"), recoveryCopied()},
            {QStringLiteral("transcribedText"), transcribedText()},
            {QStringLiteral("quotationHeight"), quotationHeight()},
            {QStringLiteral("resultBoxHeight"), resultBoxHeight()},
            {QStringLiteral("notSavedNote"), notSavedNote()},
            {QStringLiteral("notSavedNoteHeight"), ClipboardPromptLayout::noteHeight(notSavedNote())}};
}

QSizeF RecordingOverlayViewModel::popupSize() const {
    if (!m_presentation.popup)
        return {};
    const auto* error = m_presentation.popup->as<PopupContent::Error>();
    const auto content =
        error && m_session ? std::optional(m_session->errorPromptContent(error->message)) : std::nullopt;
    return Metrics::hitRegionSize(*m_presentation.popup, transcribedText(), content);
}

double RecordingOverlayViewModel::popupWidth() const {
    return popupSize().width();
}

double RecordingOverlayViewModel::popupHeight() const {
    return popupSize().height();
}

QString RecordingOverlayViewModel::popupTitle() const {
    if (!m_presentation.popup)
        return QString();
    const PopupContent& popup = *m_presentation.popup;
    if (const auto* error = popup.as<PopupContent::Error>())
        return m_session ? m_session->errorPromptContent(error->message).title : QString();
    if (const auto* hint = popup.hint())
        return hint->title;
    if (const auto* alert = popup.alert())
        return alertText(alert->titleKey, alert->metadata);
    if (recoveryCopied())
        return LocalizedStrings::localized(QStringLiteral("overlay.clipboard.autoCopied"));
    return LocalizedStrings::localized(popup.is<PopupContent::ClipboardPrompt>()
                                           ? QStringLiteral("overlay.clipboard.title")
                                           : QStringLiteral("overlay.voiceEditResult.title"));
}

QString RecordingOverlayViewModel::popupDescription() const {
    if (!m_presentation.popup)
        return QString();
    const PopupContent& popup = *m_presentation.popup;
    if (const auto* error = popup.as<PopupContent::Error>())
        return m_session ? m_session->errorPromptContent(error->message).description : QString();
    if (const auto* hint = popup.hint())
        return hint->description.value_or(QString());
    if (const auto* alert = popup.alert())
        return alert->descriptionKey ? alertText(*alert->descriptionKey, alert->metadata) : QString();
    if (popup.is<PopupContent::VoiceCommandResult>())
        return LocalizedStrings::localized(QStringLiteral("overlay.voiceEditResult.subtitle"));
    return QString();
}

int RecordingOverlayViewModel::errorAction() const {
    const auto* error = m_presentation.popup ? m_presentation.popup->as<PopupContent::Error>() : nullptr;
    return error && m_session ? int(m_session->errorPromptContent(error->message).actionKind) : 0;
}

double RecordingOverlayViewModel::errorTitleHeight() const {
    const auto* error = m_presentation.popup ? m_presentation.popup->as<PopupContent::Error>() : nullptr;
    return error && m_session
               ? OverlayErrorPromptLayout(m_session->errorPromptContent(error->message)).titleHeight
               : 24;
}

double RecordingOverlayViewModel::errorDescriptionHeight() const {
    const auto* error = m_presentation.popup ? m_presentation.popup->as<PopupContent::Error>() : nullptr;
    return error && m_session
               ? OverlayErrorPromptLayout(m_session->errorPromptContent(error->message)).descriptionHeight
               : 0;
}

QVariantList RecordingOverlayViewModel::alertButtons() const {
    QVariantList buttons;
    const auto* alert = m_presentation.popup ? m_presentation.popup->alert() : nullptr;
    if (!alert)
        return buttons;
    for (const TessimarCore::AlertButton& button : alert->buttons)
        buttons.append(QVariantMap{
            {QStringLiteral("title"), LocalizedStrings::localized(button.titleKey)},
            {QStringLiteral("primary"), button.style == TessimarCore::AlertButton::Style::primary}});
    return buttons;
}

bool RecordingOverlayViewModel::recoveryCopied() const {
    if (!m_presentation.popup)
        return false;
    if (const auto* prompt = m_presentation.popup->as<PopupContent::ClipboardPrompt>())
        return prompt->state == ClipboardRecoveryState::copied;
    if (const auto* result = m_presentation.popup->as<PopupContent::VoiceCommandResult>())
        return result->state == ClipboardRecoveryState::copied;
    return false;
}

QString RecordingOverlayViewModel::transcribedText() const {
    return m_session ? m_session->transcribedText() : QString();
}

QString RecordingOverlayViewModel::notSavedNote() const {
    return m_presentation.popup ? m_presentation.popup->notSavedNote() : QString();
}

double RecordingOverlayViewModel::quotationHeight() const {
    return ClipboardPromptLayout::textHeight(transcribedText());
}

double RecordingOverlayViewModel::resultBoxHeight() const {
    return VoiceEditResultPopupLayout::contentHeight(transcribedText());
}

double RecordingOverlayViewModel::processingProgress() const {
    const auto startedAt = m_session ? m_session->processingStartedAt() : std::nullopt;
    if (!startedAt)
        return 0;
    const double seconds = double(startedAt->msecsTo(QDateTime::currentDateTimeUtc())) / 1000.0;
    return TessimarCore::ProcessingProgressCurve::progress(seconds) / 100.0;
}

double RecordingOverlayViewModel::shimmerWidthFraction(const QString& text) const {
    return ShimmerTextMetrics::shimmerWidthFraction(text);
}

double RecordingOverlayViewModel::shimmerPhase(double elapsedSeconds) const {
    return ShimmerTextMetrics::phase(elapsedSeconds);
}

QString RecordingOverlayViewModel::text(const QString& key) const {
    return LocalizedStrings::localized(key);
}

double RecordingOverlayViewModel::symbolWidth(const QString& name, double pointSize) const {
    return CommonUI::Symbols::width(name, pointSize).value_or(12);
}

QObject* RecordingOverlayViewModel::newCopyButton() {
    const QPointer<OverlaySession> session = m_session;
    const QPointer<RecordingOverlayViewModel> model(this);
    auto* button = new ClipboardCopyButton(
        [session] {
            if (session)
                session->copyToClipboardFromOverlay();
        },
        [session, model, card = m_popupGeneration] {
            if (session && model && model->m_presentation.popup && model->m_popupGeneration == card)
                session->dismissOverlay();
        });
    QJSEngine::setObjectOwnership(button, QJSEngine::JavaScriptOwnership);
    return button;
}

void RecordingOverlayViewModel::handsFreeTapped() {
    if (m_session)
        m_session->sendHandsFreeKeyDown();
}

void RecordingOverlayViewModel::cancelClicked() {
    if (m_session)
        m_session->onCancelButtonClicked();
}

void RecordingOverlayViewModel::finishClicked() {
    if (m_session)
        m_session->finishButtonClicked();
}

void RecordingOverlayViewModel::retryClicked() {
    if (m_session)
        m_session->handleRetryButtonPressed();
}

void RecordingOverlayViewModel::dismissClicked() {
    if (m_session)
        m_session->dismissOverlay();
}

void RecordingOverlayViewModel::alertButtonClicked(int index) {
    const auto* alert = m_presentation.popup ? m_presentation.popup->alert() : nullptr;
    if (m_session && alert && index >= 0 && index < alert->buttons.size())
        m_session->handleAlertAction(alert->buttons[index].action);
}

} // namespace OrvoKeyboardHelper
