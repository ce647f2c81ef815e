#pragma once

#include <TessimarCore/InputAbstraction/ShortcutConfiguration.h>
#include <TessimarCore/Models/TranslationLanguage.h>
#include <TessimarCore/Services/Transcription/BackgroundRefinementContext.h>

#include <QCoroTask>

#include <Dictation/DictationStep.h>
#include <optional>

namespace TessimarCore {
class AppState;
} // namespace TessimarCore

namespace OrvoKeyboardHelper {

// The voice edit: whether a selected text may turn a dictation into an edit (the implicit edit the key
// pattern allows, voice input and voice edit switched on), the selection a dictation edits, read from the
// field or, when the field gives none, through the clipboard while the stop awaits its transcript, and the
// scope the hands-free and translation modes give it. Main thread.
class DictationEditSelection final : public DictationStep {
public:
    static constexpr int maxEditSelectionTokens = 5000;

    explicit DictationEditSelection(DictationSession& session);

    // Whether the key pattern allows the implicit edit of a selection.
    bool allowsImplicitSelectionEdit() const { return m_allowsImplicitSelectionEdit; }
    void setAllowsImplicitSelectionEdit(bool value) { m_allowsImplicitSelectionEdit = value; }
    // Whether a selected text may enter the context, the prompt and a voice edit: the implicit edit is
    // allowed and the shortcut configuration has voice input and voice edit on.
    bool selectionCaptureConditionHolds() const;
    bool voiceEditConfigured() const;

    // The current context's selection makes the dictation an edit of it, truncated to the token budget.
    void detectEditSelectionMode();
    void markEditModeLateIfActivatedAfterConfigBinding();
    bool shouldAttemptEarlyEditSelectionCapture() const;
    QCoro::Task<> attemptEarlyEditSelectionCaptureIfNeeded();
    QCoro::Task<> refreshEditSelectionModeAfterStopIfNeeded();
    // A selection without meaningful text refines as a dictation.
    void fallBackFromInvalidVoiceEditSelection();
    // The dictation's and the machine's voice-edit state back to no selection.
    void clearEditSelection();
    // Voice editing switched off (or voice input with it): the edit-selection state goes.
    void applyShortcutConfigurationSideEffects(const TessimarCore::ShortcutConfiguration& configuration);

    // The machine moved from `from` to `to`: hands-free and translation recordings edit nothing, and
    // their translation target is the one the mode names.
    void updateImplicitEditScope(const TessimarCore::AppState& from, const TessimarCore::AppState& to);
    // The background refinement of a plain direct dictation, when the provider has one.
    std::optional<TessimarCore::BackgroundRefinementContext> currentBackgroundRefinementContext() const;

private:
    void resetEditScope(const TessimarCore::TranslationLanguage& language);
    void updateStreamingRefineConfiguration(const TessimarCore::TranslationLanguage& language);

    bool m_allowsImplicitSelectionEdit = true;
};

} // namespace OrvoKeyboardHelper
