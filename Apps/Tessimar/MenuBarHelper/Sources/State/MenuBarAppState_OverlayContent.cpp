#include "MenuBarAppState.h"

#include <TessimarCore/Models/LocalizedStrings.h>
#include <TessimarCore/Services/Alerts/AlertManager.h>
#include <TessimarCore/StateMachine/AppStateMachine.h>

#include <Views/OverlayErrorPromptRules.h>

namespace OrvoKeyboardHelper {

using TessimarCore::LocalizedStrings;

std::optional<RecordingModeIndicatorContent> MenuBarAppState::recordingModeIndicatorContent() const {
    switch (m_overlay.container) {
    case ContainerPhase::recording:
    case ContainerPhase::recordingDictating:
        if (!m_showHandsFreeHint)
            return std::nullopt;
        return RecordingModeIndicatorContent{
            QStringLiteral("lightbulb.min"),
            LocalizedStrings::localized(QStringLiteral("hint.handsFree.inline %@"),
                                        {handsFreeShortcutLabel()})};
    case ContainerPhase::editingSelection:
        return RecordingModeIndicatorContent{
            QStringLiteral("wand.and.stars"),
            LocalizedStrings::localized(QStringLiteral("overlay.editingSelection"))};
    case ContainerPhase::recordingTranslation:
        return RecordingModeIndicatorContent{
            QStringLiteral("globe"),
            LocalizedStrings::localized(QStringLiteral("hint.translationMode.title %@"),
                                        {m_translationLanguage.displayName})};
    default:
        return std::nullopt;
    }
}

OverlayErrorPromptContent MenuBarAppState::errorPromptContent(const QString& message) const {
    Q_UNUSED(message)
    const bool retry = m_errorPopupAction == ErrorPopupActionKind::retry;
    // The waiting check comes first; the material check only runs without it.
    const bool waiting = retry && isWaitingForInputRetryMaterial();
    const OverlayErrorPromptRules rules{m_stateMachine->state(), retry, m_errorMessage,
                                        retry && !waiting && hasCurrentInputRetryMaterial(), waiting};
    return rules.content();
}

void MenuBarAppState::handleAlertAction(TessimarCore::AlertAction action) {
    m_alertManager->handleAction(action);
}

} // namespace OrvoKeyboardHelper
