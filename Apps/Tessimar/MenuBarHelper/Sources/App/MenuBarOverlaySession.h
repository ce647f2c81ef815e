#pragma once

#include <QPointer>

#include <Views/OverlaySession.h>

namespace OrvoKeyboardHelper {

class MenuBarAppState;
class OverlayPresenter;

// The dictation session as the recording overlay sees it: what the overlay reads, the actions its
// controls send and the two hooks the overlay window installs, passed to the session and its overlay
// presenter. Main thread.
class MenuBarOverlaySession : public OverlaySession {
    Q_OBJECT

public:
    explicit MenuBarOverlaySession(MenuBarAppState& session, QObject* parent = nullptr);
    ~MenuBarOverlaySession() override;

    OverlayPresentation overlay() const override;
    bool overlayChangeAnimated() const override;
    void setOverlay(const OverlayPresentation& presentation) override;

    QString transcribedText() const override;
    bool showHandsFreeHint() const override;
    bool isRecording() const override;
    qint64 recordingElapsedSeconds() const override;
    bool shouldShowRecordingDuration() const override;
    QString formattedElapsedRecordingTime() const override;
    bool shouldShowProcessingCancelButton() const override;
    std::optional<RecordingModeIndicatorContent> recordingModeIndicatorContent() const override;
    OverlayErrorPromptContent errorPromptContent(const QString& message) const override;
    float audioLevel() const override;
    QList<float> spectralResiduals() const override;
    std::optional<QDateTime> processingStartedAt() const override;

    void sendHandsFreeKeyDown() override;
    void onCancelButtonClicked() override;
    void finishButtonClicked() override;
    void handleRetryButtonPressed() override;
    void dismissOverlay() override;
    void copyToClipboardFromOverlay() override;
    void handleAlertAction(TessimarCore::AlertAction action) override;

    void setOnOverlayChanged(std::function<void(const OverlayPresentation&)> hook) override;
    void setOnOverlayLayoutInvalidated(std::function<void()> hook) override;

private:
    // The error prompt's texts also follow the machine's state and the retry material, which the session
    // does not count as layout inputs: an open prompt is measured again when they change.
    void errorPromptInputsChanged();

    QPointer<MenuBarAppState> m_session;
    QPointer<OverlayPresenter> m_presenter;
    std::function<void()> m_onOverlayLayoutInvalidated;
};

} // namespace OrvoKeyboardHelper
