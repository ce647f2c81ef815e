#pragma once

#include <TessimarCore/Models/AlertAction.h>

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QString>

#include <Models/OverlayErrorPromptContent.h>
#include <Models/OverlayPresentation.h>
#include <Models/RecordingModeIndicatorContent.h>
#include <functional>
#include <optional>

namespace OrvoKeyboardHelper {

// What the recording overlay reads of the dictation session and the actions its controls send. The
// overlay writes the presentation back only for the hover cycle and to close a non-error popup on an
// outside click.
class OverlaySession : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;

    virtual OverlayPresentation overlay() const = 0;
    virtual void setOverlay(const OverlayPresentation& presentation) = 0;
    // False while the session assigns a presentation that must appear without animation.
    virtual bool overlayChangeAnimated() const = 0;

    virtual QString transcribedText() const = 0;
    virtual bool showHandsFreeHint() const = 0;
    virtual bool isRecording() const = 0;
    virtual qint64 recordingElapsedSeconds() const = 0;
    virtual bool shouldShowRecordingDuration() const = 0;
    virtual QString formattedElapsedRecordingTime() const = 0;
    virtual bool shouldShowProcessingCancelButton() const = 0;
    virtual std::optional<RecordingModeIndicatorContent> recordingModeIndicatorContent() const = 0;
    virtual OverlayErrorPromptContent errorPromptContent(const QString& message) const = 0;
    virtual float audioLevel() const = 0;
    virtual QList<float> spectralResiduals() const = 0;
    // When the current processing attempt began; nothing without one.
    virtual std::optional<QDateTime> processingStartedAt() const = 0;

    // The gray dots of the hover pill: the hands-free key went down.
    virtual void sendHandsFreeKeyDown() = 0;
    virtual void onCancelButtonClicked() = 0;
    virtual void finishButtonClicked() = 0;
    virtual void handleRetryButtonPressed() = 0;
    // Accepts being called with nothing shown.
    virtual void dismissOverlay() = 0;
    virtual void copyToClipboardFromOverlay() = 0;
    virtual void handleAlertAction(TessimarCore::AlertAction action) = 0;

    // Installed by the overlay window: run after every assignment of the presentation, and when another
    // input of the panel's layout changes (hint flag, processing cancel flag, elapsed seconds, the
    // contents of a visible error prompt).
    virtual void setOnOverlayChanged(std::function<void(const OverlayPresentation&)> hook) = 0;
    virtual void setOnOverlayLayoutInvalidated(std::function<void()> hook) = 0;

Q_SIGNALS:
    // Any state the overlay's views read changed.
    void observableStateChanged();
};

} // namespace OrvoKeyboardHelper
