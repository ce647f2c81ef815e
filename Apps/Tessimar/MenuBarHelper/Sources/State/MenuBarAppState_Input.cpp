#include "MenuBarAppState.h"

#include <CommonKit/LogKit.h>
#include <TessimarCore/StateMachine/AppStateMachine.h>

namespace OrvoKeyboardHelper {

namespace {

const CommonKit::LogCategory category{QStringLiteral("MenuBarState")};

} // namespace

bool MenuBarAppState::isVersionBlockerPopup(const std::optional<PopupContent>& popup) const {
    if (!m_isVersionBlocked || !popup)
        return false;
    const TessimarCore::AlertContent* alert = popup->alert();
    return alert && alert->type == TessimarCore::AlertType::updateRequired;
}

void MenuBarAppState::hideOverlay() {
    if (m_dismissTask)
        m_dismissTask->cancel();
    setTranscribedText({});
    setOriginalTranscribedText({});
    setRawTranscribedText({});
    setOverlayContainer(ContainerPhase::hidden);
    setOverlayToast(std::nullopt);
    if (!isVersionBlockerPopup(m_overlay.popup))
        setOverlayPopup(std::nullopt);
    setErrorPopupAction(ErrorPopupActionKind::retry);
    setIsNonRetryableError(false);
    CommonKit::logDebug(QStringLiteral("Overlay hidden (no speech detected)"), category);
}

} // namespace OrvoKeyboardHelper
