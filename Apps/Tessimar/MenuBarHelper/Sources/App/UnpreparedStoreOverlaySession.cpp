#include "UnpreparedStoreOverlaySession.h"

#include <TessimarCore/Models/LocalizedStrings.h>

namespace OrvoKeyboardHelper {

void UnpreparedStoreOverlaySession::showError(const QString& message) {
    OverlayPresentation presentation;
    presentation.popup = PopupContent::error(message);
    setOverlay(presentation);
}

void UnpreparedStoreOverlaySession::setOverlay(const OverlayPresentation& presentation) {
    m_presentation = presentation;
    Q_EMIT observableStateChanged();
    if (m_onOverlayChanged)
        m_onOverlayChanged(m_presentation);
}

OverlayErrorPromptContent UnpreparedStoreOverlaySession::errorPromptContent(const QString& message) const {
    return {TessimarCore::LocalizedStrings::localized(QStringLiteral("error.popup.title")), message,
            OverlayErrorPromptAction::dismiss};
}

void UnpreparedStoreOverlaySession::dismissOverlay() {
    setOverlay(OverlayPresentation{});
}

} // namespace OrvoKeyboardHelper
