#pragma once

#include <CommonKit/TaskLauncher.h>
#include <TessimarCore/Models/OutputMode.h>
#include <TessimarCore/Models/TranslationLanguage.h>
#include <TessimarCore/StateMachine/AppState.h>
#include <TessimarCore/StateMachine/RecordingAttemptID.h>
#include <TessimarCore/StateMachine/RecordingAttemptScopedSideEffects.h>
#include <TessimarCore/StateMachine/RecordingMode.h>

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUuid>

#include <Dictation/DictationSession.h>
#include <Models/LastSuccessfulTranscription.h>
#include <Models/RecordingAudioRecoveryAction.h>
#include <Overlay/OverlayPresenter.h>
#include <Statistics/LifetimeStatistics.h>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace OrvoKeyboard {
class LifetimeStatsStore;
class ModelContainer;
} // namespace OrvoKeyboard

namespace OrvoKeyboardHelper {

class MainAppLink;
class SoundCues;
class SoundFeedback;

// The helper's one dictation session, on the main thread. It owns the state machine and performs its side
// effects through the parts it owns: the current Dictation (one per recording attempt, replaced at every
// reset) and the steps that act on it (Dictation/: start, capture, contexts, stop, edit selection,
// refinement and its completion, insertion, history saving, cancellation, retry), which see it only as
// their DictationSession; the statistics, the overlay's presenter, the processing attempt, the dictionary,
// the recording audio, the way to the main program and the update block. It publishes what the status
// item, the popover and the overlay observe; each of those properties notifies only when a write changes
// it.
class MenuBarAppState : public QObject,
                        public TessimarCore::RecordingAttemptScopedSideEffects,
                        public OverlayPresenter::Session,
                        public DictationSession {
    Q_OBJECT
    Q_PROPERTY(bool isRecording READ isRecording NOTIFY isRecordingChanged)
    Q_PROPERTY(bool isProcessing READ isProcessing NOTIFY isProcessingChanged)
    Q_PROPERTY(bool showsMainAppInDock READ showsMainAppInDock NOTIFY showsMainAppInDockChanged)
    Q_PROPERTY(std::optional<LastSuccessfulTranscription> lastSuccessfulTranscription READ
                   lastSuccessfulTranscription NOTIFY lastSuccessfulTranscriptionChanged)
    Q_PROPERTY(QString transcribedText READ transcribedText NOTIFY transcribedTextChanged)
    Q_PROPERTY(std::optional<QString> errorMessage READ errorMessage NOTIFY errorMessageChanged)
    Q_PROPERTY(qint64 totalRecordingMinutes READ totalRecordingMinutes NOTIFY totalRecordingMinutesChanged)
    Q_PROPERTY(qint64 totalWordCount READ totalWordCount NOTIFY totalWordCountChanged)
    Q_PROPERTY(qint64 timeSavedMinutes READ timeSavedMinutes NOTIFY timeSavedMinutesChanged)
    Q_PROPERTY(TessimarCore::TranslationLanguage translationLanguage READ translationLanguage NOTIFY
                   translationLanguageChanged)
    Q_PROPERTY(std::optional<RecordingAudioRecoveryAction> recordingAudioRecoveryAction READ
                   recordingAudioRecoveryAction NOTIFY recordingAudioRecoveryActionChanged)
    Q_PROPERTY(
        TessimarCore::AppState lastObservedState READ lastObservedState NOTIFY lastObservedStateChanged)

public:
    using Collaborators = SessionCollaborators;
    using Sleep = Collaborators::Sleep;
    using LastSuccessfulTranscription = OrvoKeyboardHelper::LastSuccessfulTranscription;
    using RecordingAudioRecoveryAction = OrvoKeyboardHelper::RecordingAudioRecoveryAction;

    static constexpr double transcriptRefineTimeout = 30.0;
    static constexpr double commandRefineTimeout = 30.0;

    explicit MenuBarAppState(Collaborators collaborators, QObject* parent = nullptr);
    ~MenuBarAppState() override;

    // The helper's session, built on first use with the shared suite, "<base>.statsChanged", the default
    // lock file and recovery after 1, 3 and 10 s. Made only once the store is prepared.
    static MenuBarAppState& shared();

    // Attaches the prepared store; called once by the start-up.
    void configure(std::shared_ptr<OrvoKeyboard::ModelContext> context,
                   std::shared_ptr<OrvoKeyboard::ModelContainer> container,
                   std::shared_ptr<OrvoKeyboard::LifetimeStatsStore> lifetimeStatsStore);

    QObject& sessionObject() override { return *this; }

    // ---- What the session was built with, and its parts ----
    // Every default in place (the statistics values and the transcription service have gone to their
    // owners).
    const Collaborators& collaborators() const override { return m_collaborators; }
    TessimarCore::AppStateMachine& stateMachine() const override { return *m_stateMachine; }
    TessimarCore::LLMTranscriptionService& transcriptionService() const override {
        return *m_transcriptionService;
    }
    OrvoKeyboard::InterProcessChannel& channel() const override { return *m_collaborators.channel; }
    // The dictation counters' source, the statistics lock around history commits and the lifetime fold.
    LifetimeStatistics& lifetimeStatistics() const override { return *m_lifetimeStatistics; }
    // What the overlay shows: the presentation, the error popup, the recording's feedback, the hands-free
    // hint and the microphone notices.
    OverlayPresenter& overlayPresenter() const override { return *m_overlayPresenter; }
    // The processing attempt and its cancel button, which the overlay shows.
    ProcessingAttempts& processingAttempts() const override { return *m_processingAttempts; }
    // The dictionary's terms for the recognition and the learnt corrections' submitter.
    SessionDictionary& dictionary() const override { return *m_dictionary; }
    // The way to the main program: opening it on a command, and quitting it with the helper.
    MainAppLink& mainAppLink() const { return *m_mainAppLink; }
    // The update-required block: whether it is up, and its check of the feature flags.
    VersionEnforcement& versionEnforcement() const override { return *m_versionEnforcement; }
    // The recording's audio operation, its output's protection and finish, and the audio recovery.
    RecordingAudio& recordingAudio() const override { return *m_recordingAudio; }

    // The current dictation: what its steps learnt so far. A start makes a new one, a reset an empty one.
    Dictation& dictation() const override { return *m_dictation; }
    // Whether `dictation` is still the current one: a step that suspended goes on only then.
    bool isCurrent(const QPointer<Dictation>& dictation) const override {
        return dictation && dictation.data() == m_dictation.get();
    }
    // A recording starts: a new dictation takes the current one's place, and whatever the current one's
    // steps still bring back finds it gone.
    Dictation& beginDictation() override;
    // Cancelling the processing hands the current dictation on to a successor that keeps the retry's
    // material.
    void continueDictationAfterCancelledProcessing() override;
    // The steps of a dictation.
    DictationStart& starting() const override { return *m_starting; }
    DictationCapture& capture() const override { return *m_capture; }
    DictationContexts& contexts() const override { return *m_contexts; }
    DictationStop& stopping() const override { return *m_stopping; }
    DictationEditSelection& editSelection() const override { return *m_editSelection; }
    DictationRefinement& refinement() const override { return *m_refinement; }
    DictationCompletion& completion() const override { return *m_completion; }
    DictationInsertion& insertion() const override { return *m_insertion; }
    DictationHistorySaving& historySaving() const override { return *m_historySaving; }
    DictationCancellation& cancellation() const override { return *m_cancellation; }
    DictationRetry& retry() const override { return *m_retry; }

    // By the key-monitor wiring: true says a new cancel target begins.
    void setOnCancelContextChanged(std::function<void(bool)> hook) {
        m_onCancelContextChanged = std::move(hook);
    }

    // ---- Observable state ----
    bool isRecording() const override { return m_isRecording; }
    void setIsRecording(bool value);
    bool isProcessing() const { return m_isProcessing; }
    void setIsProcessing(bool value);
    bool showsMainAppInDock() const { return m_showsMainAppInDock; }
    void setShowsMainAppInDock(bool value);
    const std::optional<LastSuccessfulTranscription>& lastSuccessfulTranscription() const override {
        return m_lastSuccessfulTranscription;
    }
    void setLastSuccessfulTranscription(std::optional<LastSuccessfulTranscription> value) override;
    // What the overlay shows of the dictation at hand; a newer attempt may replace it meanwhile.
    const QString& transcribedText() const override { return m_transcribedText; }
    void setTranscribedText(QString value) override;
    const std::optional<QString>& errorMessage() const override { return m_errorMessage; }
    void setErrorMessage(std::optional<QString> value) override;
    qint64 totalRecordingMinutes() const { return m_totalRecordingMinutes; }
    void setTotalRecordingMinutes(qint64 value);
    qint64 totalWordCount() const { return m_totalWordCount; }
    void setTotalWordCount(qint64 value);
    qint64 timeSavedMinutes() const { return m_timeSavedMinutes; }
    void setTimeSavedMinutes(qint64 value);
    const TessimarCore::TranslationLanguage& translationLanguage() const override {
        return m_translationLanguage;
    }
    void setTranslationLanguage(TessimarCore::TranslationLanguage value) override;
    const TessimarCore::AppState& lastObservedState() const { return m_lastObservedState; }
    void setLastObservedState(TessimarCore::AppState value);
    bool isVersionBlocked() const override;

    // ---- Plain state ----
    // The store's context the records are saved in; none until the store is attached.
    const std::shared_ptr<OrvoKeyboard::ModelContext>& modelContext() const override {
        return m_modelContext;
    }
    void setModelContext(std::shared_ptr<OrvoKeyboard::ModelContext> value) {
        m_modelContext = std::move(value);
    }
    const TessimarCore::OutputMode& currentMode() const override { return m_currentMode; }
    void setCurrentMode(TessimarCore::OutputMode value) { m_currentMode = value; }
    // The recording mode of the last recording that settled on one, for a retry that records again.
    const std::optional<TessimarCore::RecordingMode>& lastStableRecordingMode() const override {
        return m_lastStableRecordingMode;
    }
    void setLastStableRecordingMode(std::optional<TessimarCore::RecordingMode> value) {
        m_lastStableRecordingMode = value;
    }

    // ---- Side effects of the state machine ----
    QCoro::Task<> startRecording(quint64 preparationGeneration) override;
    QCoro::Task<> stopRecording() override;
    void cancelRecording() override;
    QCoro::Task<> startRefining(QString text) override;
    void cancelRefining() override;
    QCoro::Task<> insertText(QString text) override;
    void processingDidComplete(bool willInsertOutput) override;
    void recordingDidLeaveActiveState(quint64 preparationGeneration) override;
    void copyToClipboard(const QString& text) override;
    void playSoundFeedback(const TessimarCore::AppEvent& event) override;
    void showAlert(const QString& message) override;
    void showStartingOverlay() override;
    void showRecordingOverlay() override;
    void showInfoOverlay() override;
    void hideOverlay() override;
    void showFinishingHint() override;
    QCoro::Task<> retryFromCachedAudio() override;
    void resetSession() override;
    void recordingAttemptDidBegin(const TessimarCore::RecordingAttemptID& attemptID) override;
    QCoro::Task<> startRecording(TessimarCore::RecordingAttemptID attemptID) override;
    void cancelRecording(const TessimarCore::RecordingAttemptID& attemptID) override;
    void resetSession(const TessimarCore::RecordingAttemptID& attemptID) override;
    // Ends what the attempt ending (none: whatever is current) left in the session: the dictation, its
    // processing attempt, the prefetch of its attempt, the error popup's action, the translation target,
    // a cancelled recording's retry offer unless it was just made, and the service's session state.
    void resetSessionState(const std::optional<TessimarCore::RecordingAttemptID>& endingAttemptID) override;

    // ---- Input, the overlay's controls and the popover's ----
    // The key monitor's and the overlay's recording input, handed to the state machine unchanged.
    void sendRecordingInputEvent(const TessimarCore::AppEvent& event);
    // Whether a newly begun attempt may prefetch its context and connect early: always.
    bool shouldStartSpeculativeRecordingWork(const TessimarCore::RecordingAttemptID& attemptID) const;
    // Whether Escape has something to cancel now; never the update-required blocker.
    bool canCancelCurrentOperation() const;
    // The overlay's cancel button while recording hands-free or refining; over a cancelled recording's
    // retry offer it only hides the overlay.
    void onCancelButtonClicked();
    // The overlay's close button: withdraws a cancelled dictation's retry offer and clears the overlay.
    void dismissOverlay();
    // The label of the first hands-free shortcut ("Right Ctrl + Space" for the default).
    QString handsFreeShortcutLabel() const override;
    // The current error's retry material is still being written / text or audio of the current dictation
    // allows a retry.
    bool isWaitingForInputRetryMaterial() const override;
    bool hasCurrentInputRetryMaterial() const override;
    // Reads whether the main program shows a Dock entry; true unless the shared suite says otherwise.
    void refreshMainAppDockPreference();

    // The start and stop cues' player and the system beep (default: the desktop's bell).
    void setSoundFeedback(std::shared_ptr<SoundFeedback> feedback, std::function<void()> beep = {});
    const std::shared_ptr<SoundFeedback>& soundFeedback() const;
    // What the popover offers for the recording audio.
    const std::optional<RecordingAudioRecoveryAction>& recordingAudioRecoveryAction() const;
    // The output of `operationID` could no longer be protected: its recording is stopped and failed.
    void handleRecordingOutputProtectionLost(const QUuid& operationID);

Q_SIGNALS:
    // The current dictation was replaced, or what it or a cancelled recording offers a retry changed.
    void retryMaterialChanged();
    void isRecordingChanged();
    void isProcessingChanged();
    void showsMainAppInDockChanged();
    void lastSuccessfulTranscriptionChanged();
    void transcribedTextChanged();
    void errorMessageChanged();
    void totalRecordingMinutesChanged();
    void totalWordCountChanged();
    void timeSavedMinutesChanged();
    void translationLanguageChanged();
    void recordingAudioRecoveryActionChanged();
    void lastObservedStateChanged();

private:
    // Makes `next` the current dictation; the one it replaces is destroyed.
    void replaceDictation(std::unique_ptr<Dictation> next);

    // Offers the key monitor a cancel target when an overlay change comes while idle.
    void overlayWasAssigned() override;
    // Notifications from the main program, by name.
    void handleInterProcessNotification(const QString& name, const std::optional<QString>& object);
    // A counters change the main program posted: reloads them and the last transcription.
    void handleStatsChangedNotification(const std::optional<QString>& object);
    void showCounters(const LifetimeStatistics::Counters& counters);

    // Observation of the state machine.
    void observeStateMachineState();
    void updatePropertiesFromState(const TessimarCore::AppState& state);
    void handleRecordingDurationLimitReached();

    Collaborators m_collaborators;
    std::unique_ptr<TessimarCore::AppStateMachine> m_stateMachine;
    std::shared_ptr<TessimarCore::LLMTranscriptionService> m_transcriptionService;

    std::unique_ptr<LifetimeStatistics> m_lifetimeStatistics;
    std::unique_ptr<OverlayPresenter> m_overlayPresenter;
    std::unique_ptr<ProcessingAttempts> m_processingAttempts;
    std::unique_ptr<SessionDictionary> m_dictionary;
    std::unique_ptr<MainAppLink> m_mainAppLink;
    std::unique_ptr<VersionEnforcement> m_versionEnforcement;
    std::unique_ptr<Dictation> m_dictation;
    std::unique_ptr<DictationStart> m_starting;
    std::unique_ptr<DictationCapture> m_capture;
    std::unique_ptr<DictationContexts> m_contexts;
    std::unique_ptr<DictationStop> m_stopping;
    std::unique_ptr<DictationEditSelection> m_editSelection;
    std::unique_ptr<DictationRefinement> m_refinement;
    std::unique_ptr<DictationCompletion> m_completion;
    std::unique_ptr<DictationInsertion> m_insertion;
    std::unique_ptr<DictationHistorySaving> m_historySaving;
    std::unique_ptr<DictationCancellation> m_cancellation;
    std::unique_ptr<DictationRetry> m_retry;

    std::unique_ptr<RecordingAudio> m_recordingAudio;
    std::unique_ptr<SoundCues> m_soundCues;
    std::function<void(bool)> m_onCancelContextChanged;

    std::shared_ptr<OrvoKeyboard::ModelContext> m_modelContext;
    TessimarCore::OutputMode m_currentMode = TessimarCore::OutputMode::direct;
    std::optional<TessimarCore::RecordingMode> m_lastStableRecordingMode;
    bool m_isRecording = false;
    bool m_isProcessing = false;
    bool m_showsMainAppInDock = true;
    std::optional<LastSuccessfulTranscription> m_lastSuccessfulTranscription;
    QString m_transcribedText;
    std::optional<QString> m_errorMessage;
    qint64 m_totalRecordingMinutes = 0;
    qint64 m_totalWordCount = 0;
    qint64 m_timeSavedMinutes = 0;
    TessimarCore::TranslationLanguage m_translationLanguage = TessimarCore::TranslationLanguage::automatic();
    TessimarCore::AppState m_lastObservedState;
};

} // namespace OrvoKeyboardHelper
