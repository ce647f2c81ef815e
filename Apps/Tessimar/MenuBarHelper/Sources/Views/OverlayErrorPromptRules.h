#pragma once

#include <TessimarCore/StateMachine/AppState.h>

#include <QString>

#include <Models/OverlayErrorPromptContent.h>
#include <optional>

namespace OrvoKeyboardHelper {

// What the error prompt says and offers, derived afresh from the session's state each time it is drawn
// or measured, so it follows the session without bookkeeping.
struct OverlayErrorPromptRules {
    // The machine's current state.
    TessimarCore::AppState state;
    // The session raised the error with a retry (else dismiss only).
    bool errorPopupActionIsRetry = true;
    // The text the session stored with the error; an empty text counts as stored.
    std::optional<QString> errorMessage;
    bool hasCurrentInputRetryMaterial = false;
    bool isWaitingForInputRetryMaterial = false;
    // The text the popup was raised with, and whether it tells of a dictation that ended and then could
    // not be kept: only that text is the description, and only while the machine shows no error of its own.
    QString popupMessage = {};
    bool popupTellsOfUnkeptDictation = false;

    // A cancelled recording or processing whose input the session can recover.
    bool isRecoverableInputRetryPrompt() const;
    QString title() const;
    QString userDescription() const;
    OverlayErrorPromptContent content() const;
};

} // namespace OrvoKeyboardHelper
