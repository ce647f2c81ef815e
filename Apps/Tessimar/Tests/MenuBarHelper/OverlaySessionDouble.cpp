#include "OverlaySessionDouble.h"

#include <Views/RecordingTimeText.h>

using namespace OrvoKeyboardHelper;

void OverlaySessionDouble::setOverlay(const OverlayPresentation& value) {
    presentation = value;
    Q_EMIT observableStateChanged();
    if (m_onOverlayChanged)
        m_onOverlayChanged(presentation);
}

QString OverlaySessionDouble::formattedElapsedRecordingTime() const {
    return RecordingTimeText::elapsed(elapsed);
}

void OverlaySessionDouble::dismissOverlay() {
    actions << QStringLiteral("dismissOverlay");
    OverlayPresentation dismissed = presentation;
    dismissed.popup.reset();
    dismissed.toast.reset();
    dismissed.container = ContainerPhase::hidden;
    setOverlay(dismissed);
}

void OverlaySessionDouble::copyToClipboardFromOverlay() {
    actions << QStringLiteral("copy");
    if (!copySucceeds)
        return;
    OverlayPresentation copied = presentation;
    copied.popup.reset();
    copied.toast = ToastContent::success(false);
    setOverlay(copied);
}

void OverlaySessionDouble::invalidateLayout() {
    Q_EMIT observableStateChanged();
    if (m_onOverlayLayoutInvalidated)
        m_onOverlayLayoutInvalidated();
}
