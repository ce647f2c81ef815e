#pragma once

#include <QString>

#include <Views/OverlaySession.h>
#include <functional>

namespace OrvoKeyboardHelper {

// The recording overlay's session while the helper has none, because its store cannot be prepared: it
// shows one error popup, which its dismiss button (or dismissOverlay()) puts away, and nothing else. Main
// thread.
class UnpreparedStoreOverlaySession final : public OverlaySession {
    Q_OBJECT

public:
    using OverlaySession::OverlaySession;

    // The popup says `message`, under the title every error popup has.
    void showError(const QString& message);

    OverlayPresentation overlay() const override { return m_presentation; }
    void setOverlay(const OverlayPresentation& presentation) override;
    bool overlayChangeAnimated() const override { return true; }

    QString transcribedText() const override { return {}; }
    bool showHandsFreeHint() const override { return false; }
    bool isRecording() const override { return false; }
    qint64 recordingElapsedSeconds() const override { return 0; }
    bool shouldShowRecordingDuration() const override { return false; }
    QString formattedElapsedRecordingTime() const override { return {}; }
    bool shouldShowProcessingCancelButton() const override { return false; }
    std::optional<RecordingModeIndicatorContent> recordingModeIndicatorContent() const override {
        return std::nullopt;
    }
    OverlayErrorPromptContent errorPromptContent(const QString& message) const override;
    float audioLevel() const override { return 0; }
    QList<float> spectralResiduals() const override { return {}; }
    std::optional<QDateTime> processingStartedAt() const override { return std::nullopt; }

    // No dictation runs: the controls that would act on one only put the popup away.
    void sendHandsFreeKeyDown() override {}
    void onCancelButtonClicked() override { dismissOverlay(); }
    void finishButtonClicked() override {}
    void handleRetryButtonPressed() override { dismissOverlay(); }
    void dismissOverlay() override;
    void copyToClipboardFromOverlay() override {}
    void handleAlertAction(TessimarCore::AlertAction) override {}

    void setOnOverlayChanged(std::function<void(const OverlayPresentation&)> hook) override {
        m_onOverlayChanged = std::move(hook);
    }
    // Only the presentation changes what the overlay lays out.
    void setOnOverlayLayoutInvalidated(std::function<void()>) override {}

private:
    OverlayPresentation m_presentation;
    std::function<void(const OverlayPresentation&)> m_onOverlayChanged;
};

} // namespace OrvoKeyboardHelper
