#pragma once

#include <QStringList>

#include <Views/OverlaySession.h>

// A session for the overlay window's tests: state the test sets, and the actions the overlay sends, in
// order. Like the session, it runs the window's hook after every assignment of the presentation.
class OverlaySessionDouble : public OrvoKeyboardHelper::OverlaySession {
    Q_OBJECT

public:
    OrvoKeyboardHelper::OverlayPresentation presentation;
    QString text;
    bool hint = false;
    bool recording = false;
    qint64 elapsed = 0;
    bool processingCancel = false;
    std::optional<OrvoKeyboardHelper::RecordingModeIndicatorContent> indicator;
    OrvoKeyboardHelper::OverlayErrorPromptContent prompt;
    QStringList actions;
    // False: the copy leaves the presentation as it is, as the session's does when it has nothing to copy.
    bool copySucceeds = true;
    // False: the next assignments appear without the views' animations, as a recording start over a card.
    bool changesAnimate = true;

    OrvoKeyboardHelper::OverlayPresentation overlay() const override { return presentation; }
    void setOverlay(const OrvoKeyboardHelper::OverlayPresentation& value) override;
    bool overlayChangeAnimated() const override { return changesAnimate; }
    QString transcribedText() const override { return text; }
    bool showHandsFreeHint() const override { return hint; }
    bool isRecording() const override { return recording; }
    qint64 recordingElapsedSeconds() const override { return elapsed; }
    bool shouldShowRecordingDuration() const override { return recording && elapsed >= 30 && elapsed <= 538; }
    QString formattedElapsedRecordingTime() const override;
    bool shouldShowProcessingCancelButton() const override { return processingCancel; }
    std::optional<OrvoKeyboardHelper::RecordingModeIndicatorContent>
    recordingModeIndicatorContent() const override {
        return indicator;
    }
    OrvoKeyboardHelper::OverlayErrorPromptContent errorPromptContent(const QString&) const override {
        return prompt;
    }
    float audioLevel() const override { return 0.6f; }
    QList<float> spectralResiduals() const override { return {}; }
    std::optional<QDateTime> processingStartedAt() const override { return std::nullopt; }

    void sendHandsFreeKeyDown() override { actions << QStringLiteral("handsFreeKeyDown"); }
    void onCancelButtonClicked() override { actions << QStringLiteral("cancel"); }
    void finishButtonClicked() override { actions << QStringLiteral("finish"); }
    void handleRetryButtonPressed() override { actions << QStringLiteral("retry"); }
    // Clears the popup, the toast and the container, as the session's dismissal does.
    void dismissOverlay() override;
    void copyToClipboardFromOverlay() override;
    void handleAlertAction(TessimarCore::AlertAction) override { actions << QStringLiteral("alert"); }

    void
    setOnOverlayChanged(std::function<void(const OrvoKeyboardHelper::OverlayPresentation&)> hook) override {
        m_onOverlayChanged = std::move(hook);
    }
    void setOnOverlayLayoutInvalidated(std::function<void()> hook) override {
        m_onOverlayLayoutInvalidated = std::move(hook);
    }
    bool hasHooks() const { return m_onOverlayChanged && m_onOverlayLayoutInvalidated; }
    // After a change of an input of the layout other than the presentation.
    void invalidateLayout();

private:
    std::function<void(const OrvoKeyboardHelper::OverlayPresentation&)> m_onOverlayChanged;
    std::function<void()> m_onOverlayLayoutInvalidated;
};
