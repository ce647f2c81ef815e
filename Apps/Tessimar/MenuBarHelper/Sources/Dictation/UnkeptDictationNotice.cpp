#include "UnkeptDictationNotice.h"

#include <CommonKit/ErrorAs.h>
#include <CommonKit/StorageFault.h>
#include <Shared/Persistence/ModelStoreError.h>
#include <Shared/Statistics/SharedStatsMutationError.h>
#include <TessimarCore/Models/LocalizedStrings.h>

#include <Dictation/DictationRetry.h>
#include <Overlay/OverlayPresenter.h>

using OrvoKeyboard::ModelStoreError;
using OrvoKeyboard::SharedStatsMutationError;

namespace OrvoKeyboardHelper::UnkeptDictationNotice {
namespace {

QString notSavedMessageKey(CommonKit::StorageFault fault) {
    switch (fault) {
    case CommonKit::StorageFault::full:
        return QStringLiteral("error.dictationNotSaved.diskFull");
    case CommonKit::StorageFault::readOnly:
        return QStringLiteral("error.dictationNotSaved.diskReadOnly");
    case CommonKit::StorageFault::denied:
        return QStringLiteral("error.dictationNotSaved.folderDenied");
    }
    return QStringLiteral("error.dictationNotSaved.diskFull");
}

} // namespace

void tell(OverlayPresenter& overlayPresenter, const DictationRetry& retry, const std::exception_ptr& error) {
    std::optional<CommonKit::StorageFault> fault;
    if (const std::optional<ModelStoreError> store = CommonKit::errorAs<ModelStoreError>(error))
        fault = store->storageFault();
    // The statistics' lock beside the store, which a read-only folder keeps from being opened.
    else if (const auto lock = CommonKit::errorAs<SharedStatsMutationError>(error))
        fault = lock->storageFault();
    if (!fault)
        return;
    const QString message = TessimarCore::LocalizedStrings::localized(notSavedMessageKey(*fault));
    // A prompt that offers the text, which went into no field, stays: it is now the only place the
    // text is, and says itself that the dictation was not kept.
    const std::optional<PopupContent>& shown = overlayPresenter.overlay().popup;
    if (const auto* prompt = shown ? shown->as<PopupContent::ClipboardPrompt>() : nullptr) {
        overlayPresenter.setPopup(PopupContent{PopupContent::ClipboardPrompt{prompt->state, message}});
        return;
    }
    if (const auto* result = shown ? shown->as<PopupContent::VoiceCommandResult>() : nullptr) {
        overlayPresenter.setPopup(PopupContent{PopupContent::VoiceCommandResult{result->state, message}});
        return;
    }
    // An error popup's retry is the one way left to a text that went into no field, and it saves the
    // dictation again: it stays.
    if (shown && shown->isError() && overlayPresenter.errorPopupAction() == ErrorPopupActionKind::retry &&
        (retry.hasCurrentInputRetryMaterial() || retry.isWaitingForInputRetryMaterial()))
        return;
    overlayPresenter.presentErrorPopupAction(ErrorPopupActionKind::dismiss);
    overlayPresenter.setPopup(PopupContent::unkeptDictation(message));
    overlayPresenter.scheduleErrorPopupDismissIfNeeded(OverlayPresenter::errorPopupDismissDelaySeconds);
}

} // namespace OrvoKeyboardHelper::UnkeptDictationNotice
