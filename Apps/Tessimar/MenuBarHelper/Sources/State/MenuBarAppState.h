#pragma once

#include <CommonAuth/DictationRefineRequest.h>
#include <CommonAuth/EditRefineRequest.h>
#include <CommonAuth/RefineResponse.h>
#include <CommonKit/CancellationToken.h>
#include <CommonKit/Completion.h>
#include <CommonKit/TaskLauncher.h>
#include <CommonSettings/UserDefaults.h>
#include <Shared/Config/AppConfig.h>
#include <Shared/InterProcess/MainAppLaunchCommand.h>
#include <Shared/Models/AlphaHistoryDebugArtifact.h>
#include <Shared/Models/AlphaPromptDebugSnapshot.h>
#include <Shared/Models/DictationContext.h>
#include <Shared/Models/TranscriptionRecord.h>
#include <TessimarCore/Errors/ErrorClassification.h>
#include <TessimarCore/InputAbstraction/ShortcutConfiguration.h>
#include <TessimarCore/Models/AlertAction.h>
#include <TessimarCore/Models/AlertContent.h>
#include <TessimarCore/Models/CaptureUsageContext.h>
#include <TessimarCore/Models/OutputMode.h>
#include <TessimarCore/Models/TranslationLanguage.h>
#include <TessimarCore/Services/Audio/PreparedAudioInput.h>
#include <TessimarCore/Services/History/StopAudioPersistence.h>
#include <TessimarCore/Services/Transcription/BackgroundRefinementContext.h>
#include <TessimarCore/Services/Transcription/CancelledRecordingAudio.h>
#include <TessimarCore/Services/Transcription/StopTranscriptionResult.h>
#include <TessimarCore/Services/Transcription/TranscriptionAudioAttachment.h>
#include <TessimarCore/StateMachine/AppFatalError.h>
#include <TessimarCore/StateMachine/AppState.h>
#include <TessimarCore/StateMachine/RecordingAttemptID.h>
#include <TessimarCore/StateMachine/RecordingAttemptScopedSideEffects.h>
#include <TessimarCore/StateMachine/RecordingMode.h>
#include <TessimarCore/UI/ProcessingAttemptTracker.h>

#include <QCoroTask>
#include <QDBusConnection>
#include <QDateTime>
#include <QFuture>
#include <QHash>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QUrl>
#include <QUuid>

#include <Dictation/Dictation.h>
#include <Models/FieldCapabilityKey.h>
#include <Models/LastSuccessfulTranscription.h>
#include <Models/RecordingAudioRecoveryAction.h>
#include <Models/RecordingBluetoothOutputContext.h>
#include <Models/RecordingContextFingerprint.h>
#include <Models/RecordingOutputFinishHandle.h>
#include <Models/RecordingOutputRecoveryStatus.h>
#include <Overlay/OverlayPresenter.h>
#include <Services/CaptureStopClock.h>
#include <State/PendingContextCollection.h>
#include <State/RecordingStartAttemptController.h>
#include <Statistics/LifetimeStatistics.h>
#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace OrvoKeyboard {
class DictionaryTermsCache;
class InterProcessChannel;
class LifetimeStatsStore;
class ModelContainer;
class ModelContext;
struct ProcessingMeta;
struct TranscriptionRecord;
} // namespace OrvoKeyboard

namespace TessimarCore {
class AlertManager;
class AppFatalError;
class AppStateMachine;
class AudioCaptureStopReceipt;
class HintManager;
class LLMTranscriptionService;
} // namespace TessimarCore

namespace OrvoKeyboardHelper {

class AccessibilityService;
class AccessibleElement;
class BackgroundRefinementHistoryOwner;
class ContextCollector;
class CorrectionBatchSubmitter;
class FieldCapabilityCache;
class MainAppLink;
class Pasteboard;
class PasteboardSnapshotReader;
class RecordingOutputMuteController;
class RecordingOutputMuteWorker;
class SoundFeedback;
class TextInserter;
class VersionEnforcement;

// The helper's one dictation session, on the main thread. It owns the state machine and what a dictation
// uses, performs the machine's side effects and publishes what the status item and the popover show; what
// the overlay shows is its OverlayPresenter's. Every tracked property notifies only when a write changes it
// (floating-point NaN always does, task handles and timers compare by identity, values without an equality
// notify on every write). Each area of the session lives in its own source file, MenuBarAppState_<Area>.cpp.
class MenuBarAppState : public QObject,
                        public TessimarCore::RecordingAttemptScopedSideEffects,
                        public OverlayPresenter::Session {
    Q_OBJECT
    Q_PROPERTY(
        std::shared_ptr<OrvoKeyboard::ModelContext> modelContext READ modelContext NOTIFY modelContextChanged)
    Q_PROPERTY(bool allowsImplicitSelectionEdit READ allowsImplicitSelectionEdit NOTIFY
                   allowsImplicitSelectionEditChanged)
    Q_PROPERTY(std::shared_ptr<OrvoKeyboard::DictionaryTermsCache> dictionaryTermsCache READ
                   dictionaryTermsCache NOTIFY dictionaryTermsCacheChanged)
    Q_PROPERTY(std::shared_ptr<CorrectionBatchSubmitter> autoDictionarySubmitter READ autoDictionarySubmitter
                   NOTIFY autoDictionarySubmitterChanged)
    Q_PROPERTY(std::optional<CommonKit::TaskHandle> autoDictionaryTimerTask READ autoDictionaryTimerTask
                   NOTIFY autoDictionaryTimerTaskChanged)
    Q_PROPERTY(std::optional<QDateTime> autoDictionaryLastTriggeredAt READ autoDictionaryLastTriggeredAt
                   NOTIFY autoDictionaryLastTriggeredAtChanged)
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
    Q_PROPERTY(TessimarCore::OutputMode currentMode READ currentMode NOTIFY currentModeChanged)
    Q_PROPERTY(std::optional<OrvoKeyboard::DictationContext> currentContext READ currentContext NOTIFY
                   currentContextChanged)
    Q_PROPERTY(std::optional<OrvoKeyboard::DictationContext> prefetchedContext READ prefetchedContext NOTIFY
                   prefetchedContextChanged)
    Q_PROPERTY(std::optional<OrvoKeyboard::AppConfig::ContextLevel> prefetchedContextLevel READ
                   prefetchedContextLevel NOTIFY prefetchedContextLevelChanged)
    Q_PROPERTY(std::optional<TessimarCore::RecordingAttemptID> prefetchedContextAttemptID READ
                   prefetchedContextAttemptID NOTIFY prefetchedContextAttemptIDChanged)
    Q_PROPERTY(
        bool acceptsPrefetchedContext READ acceptsPrefetchedContext NOTIFY acceptsPrefetchedContextChanged)
    Q_PROPERTY(TessimarCore::TranslationLanguage translationLanguage READ translationLanguage NOTIFY
                   translationLanguageChanged)
    Q_PROPERTY(bool inputMethodEmulationEnabled READ inputMethodEmulationEnabled NOTIFY
                   inputMethodEmulationEnabledChanged)
    Q_PROPERTY(QStringList dictionaryTerms READ dictionaryTerms NOTIFY dictionaryTermsChanged)
    Q_PROPERTY(QMap<QString, QString> referenceTexts READ referenceTexts NOTIFY referenceTextsChanged)
    Q_PROPERTY(std::optional<RecordingAudioOperation> recordingAudioOperation READ recordingAudioOperation
                   NOTIFY recordingAudioOperationChanged)
    Q_PROPERTY(QHash<QUuid, RecordingOutputFinishHandle> recordingOutputFinishHandles READ
                   recordingOutputFinishHandles NOTIFY recordingOutputFinishHandlesChanged)
    Q_PROPERTY(std::optional<RecordingAudioRecoveryAction> recordingAudioRecoveryAction READ
                   recordingAudioRecoveryAction NOTIFY recordingAudioRecoveryActionChanged)
    Q_PROPERTY(bool recordingAudioHelperRestartRequested READ recordingAudioHelperRestartRequested NOTIFY
                   recordingAudioHelperRestartRequestedChanged)
    Q_PROPERTY(std::optional<CaptureUsageAttempt> captureUsageContext READ captureUsageContext NOTIFY
                   captureUsageContextChanged)
    Q_PROPERTY(std::optional<TessimarCore::RecordingMode> lastStableRecordingMode READ lastStableRecordingMode
                   NOTIFY lastStableRecordingModeChanged)
    Q_PROPERTY(bool shouldShowProcessingCancelButton READ shouldShowProcessingCancelButton NOTIFY
                   shouldShowProcessingCancelButtonChanged)
    Q_PROPERTY(TessimarCore::ProcessingAttemptTracker processingAttemptTracker READ processingAttemptTracker
                   NOTIFY processingAttemptTrackerChanged)
    Q_PROPERTY(std::optional<CommonKit::TaskHandle> processingCancelTask READ processingCancelTask NOTIFY
                   processingCancelTaskChanged)
    Q_PROPERTY(std::optional<QDateTime> processingStartTime READ processingStartTime NOTIFY
                   processingStartTimeChanged)
    Q_PROPERTY(double lastAsrDuration READ lastAsrDuration NOTIFY lastAsrDurationChanged)
    Q_PROPERTY(double lastRefineDuration READ lastRefineDuration NOTIFY lastRefineDurationChanged)
    Q_PROPERTY(std::optional<QString> lastRefineModel READ lastRefineModel NOTIFY lastRefineModelChanged)
    Q_PROPERTY(
        TessimarCore::AppState lastObservedState READ lastObservedState NOTIFY lastObservedStateChanged)
    Q_PROPERTY(bool cancelledRecordingRetryPending READ cancelledRecordingRetryPending NOTIFY
                   cancelledRecordingRetryPendingChanged)
    Q_PROPERTY(bool cancelledRecordingRetryRequested READ cancelledRecordingRetryRequested NOTIFY
                   cancelledRecordingRetryRequestedChanged)
    Q_PROPERTY(std::optional<QUuid> cancelledRecordingRetryID READ cancelledRecordingRetryID NOTIFY
                   cancelledRecordingRetryIDChanged)
    Q_PROPERTY(bool preserveCancelledRecordingRetryAcrossNextReset READ
                   preserveCancelledRecordingRetryAcrossNextReset NOTIFY
                       preserveCancelledRecordingRetryAcrossNextResetChanged)
    Q_PROPERTY(std::optional<QString> lastRefineErrorReasonKey READ lastRefineErrorReasonKey NOTIFY
                   lastRefineErrorReasonKeyChanged)

public:
    using LastSuccessfulTranscription = OrvoKeyboardHelper::LastSuccessfulTranscription;
    using RecordingAudioRecoveryAction = OrvoKeyboardHelper::RecordingAudioRecoveryAction;
    // Where the capture of an attempt was started.
    struct CaptureUsageAttempt {
        TessimarCore::RecordingAttemptID attempt;
        TessimarCore::CaptureUsageContext context;
    };
    // The recording whose input and output are in use; `id` is shared with the output protection and the
    // prepared input.
    struct RecordingAudioOperation {
        QUuid id;
        TessimarCore::RecordingAttemptID attemptID;
        TessimarCore::PreparedAudioInput input;
        std::optional<QString> selectedDisplayName;
        std::optional<RecordingContextFingerprint> selectedDeviceFingerprint;
        bool protectsOutput = false;
        // The dictation that recorded it; gone once the dictation is.
        QPointer<Dictation> dictation;
        quint64 preparationGeneration = 0;
        RecordingBluetoothOutputContext bluetoothOutput;
        friend bool operator==(const RecordingAudioOperation&, const RecordingAudioOperation&) = default;
    };
    using AudioAttachmentTask = Dictation::AudioAttachmentTask;

    using HistoryChangePublisher = std::function<void(const QUuid& recordID)>;
    using BackgroundRefinementContextProvider =
        std::function<std::optional<TessimarCore::BackgroundRefinementContext>()>;
    using DictationRefineRequest =
        std::function<QCoro::Task<CommonAuth::RefineResponse>(CommonAuth::DictationRefineRequest)>;
    using EditRefineRequest =
        std::function<QCoro::Task<CommonAuth::RefineResponse>(CommonAuth::EditRefineRequest)>;
    using PlatformAuthenticationCheck = std::function<QCoro::Task<bool>()>;
    using RecordingContextCollector = std::function<QCoro::Task<OrvoKeyboard::DictationContext>(
        bool skipClipboardFallback, OrvoKeyboard::AppConfig::ContextLevel level)>;
    // Throws AudioInputPreparationFailure.
    using RecordingInputResolver = std::function<std::optional<TessimarCore::PreparedAudioInput>(
        const QString& selectedDeviceUID, const QUuid& operationID)>;

    using Sleep = std::function<QCoro::Task<>(std::chrono::milliseconds, CommonKit::CancellationToken)>;
    using ContextCollection = std::function<QCoro::Task<OrvoKeyboard::DictationContext>(
        bool skipClipboardFallback, OrvoKeyboard::AppConfig::ContextLevel level, bool allowSelectedText)>;

    // What the session is built with. The four statistics values are required; every other empty member
    // gets the production default when the session is built.
    struct Collaborators {
        std::shared_ptr<CommonSettings::UserDefaults> statsDefaults;
        QString statsChangedNotificationName;
        // Empty: the default lock file.
        std::optional<QString> statsLockURL;
        std::vector<std::chrono::milliseconds> lifetimeStatsRecoveryDelays;
        // Default: ".transcriptionComplete" to the main program with the record's identifier.
        HistoryChangePublisher historyChangePublisher;
        // Default: a new service over the process's LLM client recording Ogg.
        std::shared_ptr<TessimarCore::LLMTranscriptionService> transcriptionService;
        // Marks each saved dictation that waits for a late refinement; its context is the default of the
        // provider. None: no dictation asks for early raw text.
        BackgroundRefinementHistoryOwner* backgroundRefinementOwner = nullptr;
        BackgroundRefinementContextProvider backgroundRefinementContextProvider;
        // Default: the shared refine client.
        DictationRefineRequest dictationRefineRequest;
        EditRefineRequest editRefineRequest;
        // Default: whether the account is signed in.
        PlatformAuthenticationCheck platformAuthenticationCheck;
        // Called as a recording stops, for the refinement's account token; default: the authentication
        // client's read ahead of it.
        std::function<void()> refineTokenReadAhead;
        // Empty: the session collects the context itself.
        RecordingContextCollector recordingContextCollector;
        // Default: the device manager's input preparation.
        RecordingInputResolver recordingInputResolver;
        // Default: "OrvoKeyboard.AutoPauseBackgroundMedia" in the shared suite, false unless a Boolean.
        std::function<bool()> recordingOutputProtectionEnabled;
        // Empty: created on first use.
        std::shared_ptr<RecordingOutputMuteController> recordingOutputController;

        // The channel to the main program; default: the helper's own.
        std::shared_ptr<OrvoKeyboard::InterProcessChannel> channel;
        // Ends the helper; default: quits the application's event loop.
        std::function<void()> quitHelper;
        // Default: the wall clock, in UTC.
        std::function<QDateTime()> now;
        // Default: CommonKit::sleepFor on the event loop.
        Sleep sleep;
        // Default: the key monitor's current configuration.
        std::function<TessimarCore::ShortcutConfiguration()> shortcutConfiguration;
        // Default: the front application's bundle identifier; empty when none is known.
        std::function<QString()> frontmostBundleIdentifier;
        // Default: the process's context collector.
        ContextCollection contextCollection;
        // How long after its entry a start waits for the focused field's context before its recording goes
        // to the speech service without it; default: defaultStartContextWait.
        std::optional<std::chrono::milliseconds> startContextWait;
        // Default: the process's hint and alert managers.
        TessimarCore::HintManager* hintManager = nullptr;
        TessimarCore::AlertManager* alertManager = nullptr;
        // Default: the process's cache.
        std::shared_ptr<FieldCapabilityCache> fieldCapabilityCache;
        // Default: the process's bus connection.
        std::optional<QDBusConnection> bus;
    };

    static inline const QString autoPauseBackgroundMediaKey =
        QStringLiteral("OrvoKeyboard.AutoPauseBackgroundMedia");
    static constexpr int maxEditSelectionTokens = 5000;
    // Capture never waits for the target: the start's context, when it is not there at once, is awaited
    // beside the capture until this long after the start's entry, and the recording's session is opened
    // without it after that.
    static constexpr std::chrono::milliseconds defaultStartContextWait{100};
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

    // ---- Collaborators (fixed at construction) ----
    TessimarCore::AppStateMachine& stateMachine() const { return *m_stateMachine; }
    TessimarCore::LLMTranscriptionService& transcriptionService() const { return *m_transcriptionService; }
    // The dictation counters' source, the statistics lock around history commits and the lifetime fold.
    LifetimeStatistics& lifetimeStatistics() const { return *m_lifetimeStatistics; }
    // What the overlay shows: the presentation, the error popup, the recording's feedback, the hands-free
    // hint and the microphone notices.
    OverlayPresenter& overlayPresenter() const { return *m_overlayPresenter; }
    // What the current dictation's steps learnt so far; a reset starts a new one.
    Dictation& dictation() const { return *m_dictation; }
    // Whether `dictation` is still the current one: a step that suspended goes on only then.
    bool isCurrent(const QPointer<Dictation>& dictation) const {
        return dictation && dictation.data() == m_dictation.get();
    }
    // A recording starts: a new dictation takes the current one's place, and whatever the current one's
    // steps still bring back finds it gone.
    Dictation& beginDictation();

    const HistoryChangePublisher& historyChangePublisher() const { return m_historyChangePublisher; }
    const PlatformAuthenticationCheck& platformAuthenticationCheck() const {
        return m_platformAuthenticationCheck;
    }
    const RecordingContextCollector& recordingContextCollector() const { return m_recordingContextCollector; }
    const RecordingInputResolver& recordingInputResolver() const { return m_recordingInputResolver; }
    const std::function<bool()>& recordingOutputProtectionEnabled() const {
        return m_recordingOutputProtectionEnabled;
    }
    const std::shared_ptr<RecordingOutputMuteController>& injectedRecordingOutput() const {
        return m_injectedRecordingOutput;
    }
    const BackgroundRefinementContextProvider& backgroundRefinementContextProvider() const {
        return m_backgroundRefinementContextProvider;
    }
    const DictationRefineRequest& dictationRefineRequest() const { return m_dictationRefineRequest; }
    const EditRefineRequest& editRefineRequest() const { return m_editRefineRequest; }
    OrvoKeyboard::InterProcessChannel& channel() const { return *m_channel; }
    // The way to the main program: opening it on a command, and quitting it with the helper.
    MainAppLink& mainAppLink() const { return *m_mainAppLink; }
    // The update-required block: whether it is up, and its check of the feature flags.
    VersionEnforcement& versionEnforcement() const { return *m_versionEnforcement; }

    // ---- Hooks installed from outside ----
    // By the key-monitor wiring: true says a new cancel target begins.
    void setOnCancelContextChanged(std::function<void(bool)> hook) {
        m_onCancelContextChanged = std::move(hook);
    }

    // ---- Observable state ----
    // In-place updates of a part of a value notify on every write.
    void updateProcessingAttemptTracker(
        const std::function<void(TessimarCore::ProcessingAttemptTracker&)>& update);
    // Nothing happens without an operation.
    void updateRecordingAudioOperation(const std::function<void(RecordingAudioOperation&)>& update);
    void updateRecordingOutputFinishHandles(
        const std::function<void(QHash<QUuid, RecordingOutputFinishHandle>&)>& update);

    const std::shared_ptr<OrvoKeyboard::ModelContext>& modelContext() const { return m_modelContext; }
    void setModelContext(std::shared_ptr<OrvoKeyboard::ModelContext> value);
    bool allowsImplicitSelectionEdit() const { return m_allowsImplicitSelectionEdit; }
    void setAllowsImplicitSelectionEdit(bool value);
    const std::shared_ptr<OrvoKeyboard::DictionaryTermsCache>& dictionaryTermsCache() const {
        return m_dictionaryTermsCache;
    }
    void setDictionaryTermsCache(std::shared_ptr<OrvoKeyboard::DictionaryTermsCache> value);
    const std::shared_ptr<CorrectionBatchSubmitter>& autoDictionarySubmitter() const {
        return m_autoDictionarySubmitter;
    }
    void setAutoDictionarySubmitter(std::shared_ptr<CorrectionBatchSubmitter> value);
    const std::optional<CommonKit::TaskHandle>& autoDictionaryTimerTask() const {
        return m_autoDictionaryTimerTask;
    }
    void setAutoDictionaryTimerTask(std::optional<CommonKit::TaskHandle> value);
    const std::optional<QDateTime>& autoDictionaryLastTriggeredAt() const {
        return m_autoDictionaryLastTriggeredAt;
    }
    void setAutoDictionaryLastTriggeredAt(std::optional<QDateTime> value);
    bool isRecording() const override { return m_isRecording; }
    void setIsRecording(bool value);
    bool isProcessing() const { return m_isProcessing; }
    void setIsProcessing(bool value);
    bool showsMainAppInDock() const { return m_showsMainAppInDock; }
    void setShowsMainAppInDock(bool value);
    const std::optional<LastSuccessfulTranscription>& lastSuccessfulTranscription() const {
        return m_lastSuccessfulTranscription;
    }
    void setLastSuccessfulTranscription(std::optional<LastSuccessfulTranscription> value);
    const QString& transcribedText() const { return m_transcribedText; }
    void setTranscribedText(QString value);
    const std::optional<QString>& errorMessage() const override { return m_errorMessage; }
    void setErrorMessage(std::optional<QString> value);
    qint64 totalRecordingMinutes() const { return m_totalRecordingMinutes; }
    void setTotalRecordingMinutes(qint64 value);
    qint64 totalWordCount() const { return m_totalWordCount; }
    void setTotalWordCount(qint64 value);
    qint64 timeSavedMinutes() const { return m_timeSavedMinutes; }
    void setTimeSavedMinutes(qint64 value);
    bool isVersionBlocked() const override;
    const TessimarCore::OutputMode& currentMode() const { return m_currentMode; }
    void setCurrentMode(TessimarCore::OutputMode value);
    const std::optional<OrvoKeyboard::DictationContext>& currentContext() const { return m_currentContext; }
    void setCurrentContext(std::optional<OrvoKeyboard::DictationContext> value);
    const std::optional<OrvoKeyboard::DictationContext>& prefetchedContext() const {
        return m_prefetchedContext;
    }
    void setPrefetchedContext(std::optional<OrvoKeyboard::DictationContext> value);
    const std::optional<OrvoKeyboard::AppConfig::ContextLevel>& prefetchedContextLevel() const {
        return m_prefetchedContextLevel;
    }
    void setPrefetchedContextLevel(std::optional<OrvoKeyboard::AppConfig::ContextLevel> value);
    const std::optional<TessimarCore::RecordingAttemptID>& prefetchedContextAttemptID() const {
        return m_prefetchedContextAttemptID;
    }
    void setPrefetchedContextAttemptID(std::optional<TessimarCore::RecordingAttemptID> value);
    bool acceptsPrefetchedContext() const { return m_acceptsPrefetchedContext; }
    void setAcceptsPrefetchedContext(bool value);
    const TessimarCore::TranslationLanguage& translationLanguage() const override {
        return m_translationLanguage;
    }
    void setTranslationLanguage(TessimarCore::TranslationLanguage value);
    bool inputMethodEmulationEnabled() const { return m_inputMethodEmulationEnabled; }
    void setInputMethodEmulationEnabled(bool value);
    const QStringList& dictionaryTerms() const { return m_dictionaryTerms; }
    void setDictionaryTerms(QStringList value);
    const QMap<QString, QString>& referenceTexts() const { return m_referenceTexts; }
    void setReferenceTexts(QMap<QString, QString> value);
    const std::optional<RecordingAudioOperation>& recordingAudioOperation() const {
        return m_recordingAudioOperation;
    }
    void setRecordingAudioOperation(std::optional<RecordingAudioOperation> value);
    const QHash<QUuid, RecordingOutputFinishHandle>& recordingOutputFinishHandles() const {
        return m_recordingOutputFinishHandles;
    }
    void setRecordingOutputFinishHandles(QHash<QUuid, RecordingOutputFinishHandle> value);
    const std::optional<RecordingAudioRecoveryAction>& recordingAudioRecoveryAction() const {
        return m_recordingAudioRecoveryAction;
    }
    void setRecordingAudioRecoveryAction(std::optional<RecordingAudioRecoveryAction> value);
    bool recordingAudioHelperRestartRequested() const { return m_recordingAudioHelperRestartRequested; }
    void setRecordingAudioHelperRestartRequested(bool value);
    const std::optional<CaptureUsageAttempt>& captureUsageContext() const { return m_captureUsageContext; }
    void setCaptureUsageContext(std::optional<CaptureUsageAttempt> value);
    const std::optional<TessimarCore::RecordingMode>& lastStableRecordingMode() const {
        return m_lastStableRecordingMode;
    }
    void setLastStableRecordingMode(std::optional<TessimarCore::RecordingMode> value);
    bool shouldShowProcessingCancelButton() const { return m_shouldShowProcessingCancelButton; }
    void setShouldShowProcessingCancelButton(bool value);
    const TessimarCore::ProcessingAttemptTracker& processingAttemptTracker() const {
        return m_processingAttemptTracker;
    }
    void setProcessingAttemptTracker(TessimarCore::ProcessingAttemptTracker value);
    const std::optional<CommonKit::TaskHandle>& processingCancelTask() const {
        return m_processingCancelTask;
    }
    void setProcessingCancelTask(std::optional<CommonKit::TaskHandle> value);
    const std::optional<QDateTime>& processingStartTime() const { return m_processingStartTime; }
    void setProcessingStartTime(std::optional<QDateTime> value);
    double lastAsrDuration() const { return m_lastAsrDuration; }
    void setLastAsrDuration(double value);
    double lastRefineDuration() const { return m_lastRefineDuration; }
    void setLastRefineDuration(double value);
    const std::optional<QString>& lastRefineModel() const { return m_lastRefineModel; }
    void setLastRefineModel(std::optional<QString> value);
    const TessimarCore::AppState& lastObservedState() const { return m_lastObservedState; }
    void setLastObservedState(TessimarCore::AppState value);
    bool cancelledRecordingRetryPending() const { return m_cancelledRecordingRetryPending; }
    void setCancelledRecordingRetryPending(bool value);
    bool cancelledRecordingRetryRequested() const { return m_cancelledRecordingRetryRequested; }
    void setCancelledRecordingRetryRequested(bool value);
    const std::optional<QUuid>& cancelledRecordingRetryID() const { return m_cancelledRecordingRetryID; }
    void setCancelledRecordingRetryID(std::optional<QUuid> value);
    bool preserveCancelledRecordingRetryAcrossNextReset() const {
        return m_preserveCancelledRecordingRetryAcrossNextReset;
    }
    void setPreserveCancelledRecordingRetryAcrossNextReset(bool value);
    const std::optional<QString>& lastRefineErrorReasonKey() const { return m_lastRefineErrorReasonKey; }
    void setLastRefineErrorReasonKey(std::optional<QString> value);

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

    // ---- Input events, Escape and context refresh ----
    // The key monitor's and the overlay's recording input, handed to the state machine unchanged.
    void sendRecordingInputEvent(const TessimarCore::AppEvent& event);
    // Whether a newly begun attempt may prefetch its context and connect early: always.
    bool shouldStartSpeculativeRecordingWork(const TessimarCore::RecordingAttemptID& attemptID) const;
    // Starts collecting the context at key-down for `attemptID`.
    void prefetchContext(std::optional<TessimarCore::RecordingAttemptID> attemptID);
    // Whether Escape has something to cancel now; never the update-required blocker.
    bool canCancelCurrentOperation() const;
    // The front application changed: adopt the prefetched context or collect a fresh one, and hand the
    // output mode to the state machine.
    QCoro::Task<> updateContextAndMode();
    // Voice editing switched off (or voice input with it): the edit-selection state goes.
    void applyShortcutConfigurationSideEffects(const TessimarCore::ShortcutConfiguration& configuration);

    // ---- Small policies ----
    // The label of the first hands-free shortcut ("Right Ctrl+Space" for the default).
    QString handsFreeShortcutLabel() const override;
    // The language-variant choices a dictation request carries; none for edits and real translations.
    static std::optional<QMap<QString, QString>>
    languageVariantPreferencePayload(bool isEdit,
                                     const TessimarCore::TranslationLanguage& translationLanguage);
    // The record with `id`, if any. Throws ModelStoreError.
    static std::shared_ptr<OrvoKeyboard::TranscriptionRecord>
    fetchTranscriptionRecord(const QUuid& id, OrvoKeyboard::ModelContext& context);
    // The capture reach the user chose in the shared settings; `metadata` when unset or unknown.
    static OrvoKeyboard::AppConfig::ContextLevel configuredContextLevel();
    // The translation target the user chose; the smart default when unset, unknown or automatic.
    static TessimarCore::TranslationLanguage targetTranslationLanguage();
    // The extension a stored recording's type names: "audio/ogg" gives "ogg"; the default extension when
    // the type is missing.
    static QString normalizedAudioFileType(const std::optional<QString>& type);
    // Warns when a duration had to be corrected by more than a millisecond.
    static void logDurationSanitization(double raw, double sanitized, const QString& source);

    // ---- Start-up and shutdown duties ----
    // Whether the capture stop `receipt` stands for completes within `timeout`, checked every 25 ms on
    // `clock`.
    static QCoro::Task<bool>
    waitForCaptureStop(std::shared_ptr<TessimarCore::AudioCaptureStopReceipt> receipt,
                       std::chrono::milliseconds timeout,
                       std::shared_ptr<CaptureStopClock> clock = CaptureStopClock::continuous());

    // ---- Recording output: output protection, its finish after capture, audio recovery ----
    // How long a capture stop may take to be confirmed before the helper is replaced.
    static constexpr std::chrono::milliseconds captureStopGrace{2000};

    // The one output-mute controller, the injected one or one made on first use.
    std::shared_ptr<RecordingOutputMuteController> recordingOutput();
    // The clock of the capture-stop waits; the continuous clock unless a test sets its own.
    void setCaptureStopClock(std::shared_ptr<CaptureStopClock> clock);
    // Offers the popover the recovery action the worker's status calls for.
    void applyRecordingAudioRecoveryStatus(RecordingOutputRecoveryStatus status);
    // The output of `operationID` could no longer be protected: its recording is stopped and failed.
    void handleRecordingOutputProtectionLost(const QUuid& operationID);
    // Hands the operation's output to one finish task, which restores it once `receipt` confirms the
    // capture stopped; a second call for the same operation does nothing while the first runs.
    void scheduleRecordingOutputFinish(const QUuid& operationID,
                                       std::shared_ptr<TessimarCore::AudioCaptureStopReceipt> receipt);
    // Gives a capture up: cancels the transcription (`attemptID`'s alone, when given) and schedules the
    // finish of `operationID`'s output once the capture as it is now has stopped.
    void cancelCaptureAndFinishOutput(const std::optional<TessimarCore::RecordingAttemptID>& attemptID,
                                      const std::optional<QUuid>& operationID);
    // The current recording's audio operation, when there is one.
    std::optional<QUuid> recordingAudioOperationID() const;
    // Tells the output protection that capture stopped only once that is confirmed: with a receipt, when
    // `waitForCaptureStop` confirms it; without one, unless the protection still counts the operation as
    // capturing. Requests a helper restart when it cannot be confirmed, and after a confirmed stop of an
    // abandoned start. True when the output was finished.
    static QCoro::Task<bool> finishRecordingOutputAfterCaptureStop(
        std::shared_ptr<TessimarCore::AudioCaptureStopReceipt> receipt,
        std::function<QCoro::Task<bool>(std::shared_ptr<TessimarCore::AudioCaptureStopReceipt>)>
            waitForCaptureStop,
        std::function<bool()> captureStopIsUnknown, std::function<QCoro::Task<>()> finishOutput,
        std::function<void()> requestHelperRestart);
    // Carries out the offered recovery action.
    void performRecordingAudioRecoveryAction();
    void discardBlockedRecordingAudioRecoveryEvidence();
    // Has the main program replace this helper, once per process.
    void requestRecordingAudioHelperRestart();
    // At start-up: restores outputs an earlier run left muted and offers what remains.
    QCoro::Task<> prepareRecordingAudioRecovery();
    // Before the process exits: stops capture and restores the output once the stop is confirmed; an
    // unconfirmed stop leaves the output to the next start-up's recovery.
    QCoro::Task<> prepareRecordingAudioForTermination();

    // ---- History saving ----
    // Saves the finished dictation as a history record, or updates the direct-retry target in place;
    // true when a record was committed.
    bool
    saveTranscriptionRecord(bool markAsDirectRetryTarget,
                            LifetimeStatistics::FoldScheduling lifetimeFoldScheduling,
                            std::optional<QDateTime> completedAt = std::nullopt,
                            std::optional<TessimarCore::CaptureUsageContext> usageContext = std::nullopt);
    // An error record keeping the recording of an attempt without usable text; true when committed.
    bool saveAudioOnlyErrorRecord(const QString& errorReason, const QString& errorDetail,
                                  bool markAsDirectRetryTarget);
    // An error record keeping the recording of an attempt whose transcription threw, with its failure event
    // and crash report; failures are logged.
    void saveErrorRecord(const std::exception_ptr& error);
    // Inserts a prepared error record and commits it. Throws what the commit throws.
    void persistErrorRecord(const std::shared_ptr<OrvoKeyboard::TranscriptionRecord>& record,
                            OrvoKeyboard::ModelContext& context);
    // The refinement kind the diagnostics record: the last one, else "edit" or "dictation".
    std::optional<QString> clientRefineKindForDiagnostics() const;
    // The output mode's raw value, none for an edit.
    std::optional<QString> clientRefineModeForDiagnostics(const std::optional<QString>& refineKind) const;
    void addClientRefineDiagnostics(OrvoKeyboard::ProcessingMeta& meta) const;
    // Waits for a recording still being written, attaches it to the saved record, then announces the
    // record (whether or not a recording came): the save leaves its one announcement to this.
    void scheduleAudioAttachmentBackfill(const QUuid& recordID, AudioAttachmentTask pendingAttachment);
    void writeAlphaHistoryDebugArtifact(const OrvoKeyboard::TranscriptionRecord& record) const;
    std::optional<OrvoKeyboard::AlphaHistoryDebugArtifact>
    makeAlphaHistoryDebugArtifact(const OrvoKeyboard::TranscriptionRecord& record) const;
    // "<base>.transcriptionComplete" to the main program: {"recordID": the upper-case identifier}.
    static QVariantMap transcriptionCompleteUserInfo(const QUuid& recordID);
    void postTranscriptionComplete(const QUuid& recordID) const;
    // ---- Settings of the shared suite ----
    // Whether the default output should be muted while recording.
    static bool outputProtectionSetting();
    // Reads whether the main program shows a Dock entry; true unless the shared suite says otherwise.
    void refreshMainAppDockPreference();

    // ---- Processing attempts ----
    // Starts a processing attempt at `startedAt`; its cancel button appears 3 s later while processing.
    QUuid beginProcessingAttempt(const QDateTime& startedAt);
    // Keeps the running attempt (and its start) or starts one.
    QUuid ensureProcessingAttemptStarted(const QDateTime& startedAt);
    void endProcessingAttempt();
    static constexpr double processingCancelDelaySeconds = 3.0;

    // ---- Observation of the state machine ----
    // The background refinement of a plain direct dictation, when the provider has one.
    std::optional<TessimarCore::BackgroundRefinementContext> currentBackgroundRefinementContext() const;
    static constexpr double recordingDurationLimitSeconds = 599.0;

    // ---- Context and dictionary terms ----
    QCoro::Task<OrvoKeyboard::DictationContext>
    collectDictationContext(bool skipClipboardFallback, OrvoKeyboard::AppConfig::ContextLevel level);
    // Drops the selection from the current context's input context.
    void clearCurrentContextSelectedText();
    // Reloads the dictionary terms once the store is attached.
    void loadDictionaryTerms();
    // The newest saved record without a status, read through a context of its own so unsaved changes of
    // the session's context never show; a failed read is logged and keeps the value.
    void refreshLastSuccessfulTranscription();
    void startAutoDictionaryBackgroundTimer();
    void autoDictionaryHandleAppForeground();
    static constexpr std::chrono::seconds autoDictionaryFirstDelay{60};
    static constexpr std::chrono::seconds autoDictionaryInterval{1800};

    // ---- Errors: what the session does when the state machine reports one ----
    // The state machine entered error(`error`) from `previousState`: ends the live displays and the
    // transcription, and shows the error popup with its retry offer.
    void handleRecoverableError(const TessimarCore::RecoverableError& error,
                                const TessimarCore::AppState& previousState);
    // The state machine failed: shows the failure's message with dismissal only.
    void handleFatalError(const TessimarCore::AppFatalError& error);
    // Saves the cancelled processing's record and shows its popup, running a retry that was pressed while
    // the material was still arriving. Whether a record exists.
    bool refreshProcessingCancelledPopup(bool scheduleDismiss, bool allowWaitingForRetryMaterial);
    void clearProcessingCancelRetryState(bool abandon);
    // One record per dictation: whether it exists now.
    bool saveProcessingCancelledRecordIfPossible(bool markAsDirectRetryTarget);
    // The error popup's retry button.
    void handleRetryButtonPressed();
    // The current error's retry material is still being written.
    bool isWaitingForInputRetryMaterial() const override;
    // Text or audio of the current dictation allows a retry.
    bool hasCurrentInputRetryMaterial() const override;

    // ---- Dictation context, refinement, insertion, reset and dismissal ----
    // How a refinement ended; `text` only for `refined`.
    struct RefineOutcome {
        enum class Kind { refined, failed, alreadyInFlight, stale, emptyTranscript };
        Kind kind = Kind::failed;
        QString text;
        static RefineOutcome refined(QString text) { return {Kind::refined, std::move(text)}; }
        friend bool operator==(const RefineOutcome&, const RefineOutcome&) = default;
    };
    // What the insertion prompt shows: whether the text is the result of a selection edit.
    struct InsertFallbackPresentation {
        bool isSelectionEditResult = false;
    };
    // What insertion and the clipboard use; the defaults are the process-wide services. The collector
    // reads a selection through the clipboard.
    struct InsertionParts {
        AccessibilityService* service = nullptr;
        TextInserter* inserter = nullptr;
        Pasteboard* pasteboard = nullptr;
        PasteboardSnapshotReader* snapshotReader = nullptr;
        ContextCollector* collector = nullptr;
        std::function<void()> abortEditTracking;
        // Whether the user turned edit detection on.
        std::function<bool()> editDetectionEnabled;
    };
    void setInsertionParts(InsertionParts parts);
    const InsertionParts& insertionParts();
    // The capability cache's key of the field `context` describes.
    static FieldCapabilityKey fieldCapabilityKey(const OrvoKeyboard::DictationContext& context);

    // Whether a selected text may enter the context, the prompt and a voice edit: the implicit edit is
    // allowed and the shortcut configuration has voice input and voice edit on.
    bool selectionCaptureConditionHolds() const;

    QCoro::Task<RefineOutcome> refineText(QString transcript);
    bool canAcceptRefineSuccess(const QPointer<Dictation>& dictation) const;
    void applyRefineFailureEffects(const std::exception_ptr& error);

    void detectEditSelectionMode();
    void markEditModeLateIfActivatedAfterConfigBinding();
    bool shouldAttemptEarlyEditSelectionCapture() const;
    QCoro::Task<> attemptEarlyEditSelectionCaptureIfNeeded();
    QCoro::Task<> refreshEditSelectionModeAfterStopIfNeeded();
    void fallBackFromInvalidVoiceEditSelection();

    void scheduleDeferredContextEnrichmentIfNeeded(const QPointer<Dictation>& dictation,
                                                   std::optional<QString> expectedBundleId,
                                                   OrvoKeyboard::AppConfig::ContextLevel configuredLevel,
                                                   OrvoKeyboard::AppConfig::ContextLevel initialLevel);
    void mergeDeferredContextEnrichment(const OrvoKeyboard::DictationContext& enriched);
    void rebuildASRPromptArtifacts(OrvoKeyboard::AppConfig::ContextLevel contextLevel, bool isInitialBuild);

    void resetSessionState(const std::optional<TessimarCore::RecordingAttemptID>& endingAttemptID);
    void clearCancelledRecordingRetryState();

    QCoro::Task<> performAutoInsert(QString text);
    void presentInsertionFallback(InsertFallbackPresentation presentation);

    // The overlay's close button: withdraws a cancelled dictation's retry offer and clears the overlay.
    void dismissOverlay();
    bool copyToClipboard();
    void copyToClipboardFromOverlay();
    bool copyLastSuccessfulTranscription(Pasteboard& pasteboard);
    // ---- Recording start: attempts, gates and the currency of a start ----
    // The start may still prepare: its dictation current, the same active preparation, an initializing state.
    bool recordingInitializationIsCurrent(const QPointer<Dictation>& dictation,
                                          quint64 preparationGeneration) const;
    // The start may still publish: its dictation current and a preparing, recording or stopping machine.
    bool recordingStartTaskMayPublish(const QPointer<Dictation>& dictation,
                                      quint64 preparationGeneration) const;
    // The attempt is the machine's current one, recorded and valid, no helper restart is pending and the
    // start task asking has not been cancelled.
    bool isCurrentRecordingStartAttempt(const TessimarCore::RecordingAttemptID& attemptID,
                                        const CommonKit::CancellationToken& startTask = {}) const;
    RecordingStartAttemptController& recordingStartAttemptController() const {
        return *m_recordingStartAttemptController;
    }
    QCoro::Task<> startRecording(TessimarCore::RecordingAttemptID attemptID, quint64 preparationGeneration);
    // What one start shares with its local-capture confirmation; captured when the start passed its entry.
    struct RecordingStart {
        TessimarCore::RecordingAttemptID attemptID;
        quint64 preparationGeneration = 0;
        // The dictation the start began.
        QPointer<Dictation> dictation;
        // The start task; cancelled once its attempt is invalidated or finalized.
        CommonKit::CancellationToken task;
        // The audio operation this start recorded, once it has.
        std::optional<QUuid> startedOperationID;
        // The microphone the user chose and the input it resolves to for the operation to be, resolved
        // beside the gates so that capture can start the moment they pass; the resolver's error is kept
        // as it was thrown.
        struct InputResolution {
            std::optional<TessimarCore::PreparedAudioInput> input;
            std::exception_ptr error;
        };
        QUuid operationID;
        QString selectedDeviceUID;
        std::optional<QString> selectedDisplayName;
        QFuture<InputResolution> inputResolution;
        bool localCaptureConfirmed = false;
        // The context reach the user chose and the one the start's context was collected at; the deferred
        // enrichment closes the gap once capture runs.
        OrvoKeyboard::AppConfig::ContextLevel configuredContextLevel =
            OrvoKeyboard::AppConfig::ContextLevel::off;
        OrvoKeyboard::AppConfig::ContextLevel initialContextLevel =
            OrvoKeyboard::AppConfig::ContextLevel::off;
        // The context the start still waits for once capture runs: the key-down prefetch it took over or
        // its own fast collection; and the time after which the recording goes on without it.
        std::shared_ptr<PendingContextCollection> pendingContext;
        std::chrono::steady_clock::time_point contextDeadline;
        // Whether the pending context is the prefetch, which counts only for the application in front at
        // the start (`frontmostAtStart`); whether a prefetch of another application was discarded.
        bool pendingContextIsPrefetch = false;
        bool discardedPrefetch = false;
        QString frontmostAtStart;
    };
    // Turns the start's local capture into the running recording, once; false drops the capture, handing
    // its output back where the session still holds the start's audio operation.
    QCoro::Task<bool> confirmLocalCaptureStarted(std::shared_ptr<RecordingStart> start);
    // ---- Recording stop and the refinement's completion ----
    // A stopped recording's duration as the history keeps it: finite, positive, at most the limit; else 0.
    static double sanitizedRecordingDuration(double raw);
    // Carries `transcript` to its final text unless there is nothing to refine or an error is shown.
    QCoro::Task<> continueWithRefining(QString transcript);
    // Applies the punctuation preference to `text`, notes the history save for after the insertion and
    // hands the final text to the state machine; false outside finishing and retrying.
    bool completeRefinementIfCurrent(const QString& text);
    // The text to insert: the early raw delivery's own preferences first, a translation as refined, a
    // voice edit unless its instruction is about punctuation, a direct dictation in the stored mode.
    QString applyingPunctuationPreference(const QString& text) const;
    // Saves the dictation's record once, unless a newer session replaced it.
    void saveHistoryAfterInsertionIfPending();
    // Whether cues and beeps may sound: "OrvoKeyboard.SoundFeedbackEnabled" in the shared suite (the
    // standard one when it cannot be opened), true unless a Boolean says otherwise.
    static inline const QString soundFeedbackEnabledKey = QStringLiteral("OrvoKeyboard.SoundFeedbackEnabled");
    static bool soundFeedbackSettingEnabled();
    // The start and stop cues' player and the system beep (default: the desktop's bell).
    void setSoundFeedback(std::shared_ptr<SoundFeedback> feedback, std::function<void()> beep = {});
    const std::shared_ptr<SoundFeedback>& soundFeedback() const { return m_soundFeedback; }
    // The overlay's cancel button while recording hands-free or refining; over a cancelled recording's
    // retry offer it only hides the overlay.
    void onCancelButtonClicked();
    // ---- Recording cancellation, the cancelled recording's retry offer and the retry from cached audio ----
    // Ends a recording in a fixed order: feedback, pending tasks, the transcription (keeping its audio when
    // local capture ran and no selection was being edited), the output protection, the overlay (unless a
    // newer attempt or a failure owns it) and the analytics event. Five seconds of audio or more become a
    // retry offer whose recording is saved in the background. No attempt: the current one, whatever it is.
    void performCancelledRecordingTeardown(const std::optional<TessimarCore::RecordingAttemptID>& attemptID,
                                           bool acceptedLocalCapture, const QString& cancelSource);
    // Cancels the attempt's transcription and returns its captured audio, if it is to be kept.
    std::optional<TessimarCore::CancelledRecordingAudio>
    drainCancelledRecordingAudio(const std::optional<TessimarCore::RecordingAttemptID>& attemptID,
                                 bool acceptedLocalCapture);
    // Stores the audio (Ogg, else WAV) and saves its "cancelled" history record; a current offer gets the
    // file as its retry material, or is withdrawn when nothing could be kept. A retry pressed meanwhile
    // runs once the material is ready.
    QCoro::Task<> saveCancelledRecordingRecord(TessimarCore::CancelledRecordingAudio audio, QString mode,
                                               std::optional<OrvoKeyboard::DictationContext> context,
                                               QUuid retryID);
    static constexpr double cancelledRecordingRetryMinimumSeconds = 5.0;
    // How a cancelled recording's audio is stored; the defaults are the recorder's Ogg encoder and the
    // recording history's background save.
    void setCancelledRecordingAudioStorage(TessimarCore::StopAudioPersistence::Encoder encodeOGG,
                                           TessimarCore::StopAudioPersistence::Saver saveFile);
    // A new offer replacing any other; it survives the session reset that follows the cancel.
    QUuid beginCancelledRecordingRetry();
    // Marks the current offer's material as pending and shows its retry popup; false for a stale offer.
    bool prepareCancelledRecordingRetryPopup(const QUuid& retryID);
    bool isCurrentCancelledRecordingRetry(const QUuid& retryID) const;
    // The current offer's audio could not be kept: withdraws it behind a popup that only dismisses.
    void clearCancelledRecordingRetryAfterMaterialFailure(const QUuid& retryID);

Q_SIGNALS:
    // The current dictation was replaced, or what it offers a retry changed.
    void retryMaterialChanged();
    void modelContextChanged();
    void allowsImplicitSelectionEditChanged();
    void dictionaryTermsCacheChanged();
    void autoDictionarySubmitterChanged();
    void autoDictionaryTimerTaskChanged();
    void autoDictionaryLastTriggeredAtChanged();
    void isRecordingChanged();
    void isProcessingChanged();
    void showsMainAppInDockChanged();
    void lastSuccessfulTranscriptionChanged();
    void transcribedTextChanged();
    void errorMessageChanged();
    void totalRecordingMinutesChanged();
    void totalWordCountChanged();
    void timeSavedMinutesChanged();
    void currentModeChanged();
    void currentContextChanged();
    void prefetchedContextChanged();
    void prefetchedContextLevelChanged();
    void prefetchedContextAttemptIDChanged();
    void acceptsPrefetchedContextChanged();
    void translationLanguageChanged();
    void inputMethodEmulationEnabledChanged();
    void dictionaryTermsChanged();
    void referenceTextsChanged();
    void recordingAudioOperationChanged();
    void recordingOutputFinishHandlesChanged();
    void recordingAudioRecoveryActionChanged();
    void recordingAudioHelperRestartRequestedChanged();
    void captureUsageContextChanged();
    void lastStableRecordingModeChanged();
    void shouldShowProcessingCancelButtonChanged();
    void processingAttemptTrackerChanged();
    void processingCancelTaskChanged();
    void processingStartTimeChanged();
    void lastAsrDurationChanged();
    void lastRefineDurationChanged();
    void lastRefineModelChanged();
    void lastObservedStateChanged();
    void cancelledRecordingRetryPendingChanged();
    void cancelledRecordingRetryRequestedChanged();
    void cancelledRecordingRetryIDChanged();
    void preserveCancelledRecordingRetryAcrossNextResetChanged();
    void lastRefineErrorReasonKeyChanged();

private:
    // Makes `next` the current dictation; the one it replaces is destroyed.
    void replaceDictation(std::unique_ptr<Dictation> next);

    // Recording start.
    QCoro::Task<> performStartRecording(TessimarCore::RecordingAttemptID attemptID,
                                        quint64 preparationGeneration,
                                        CommonKit::CancellationToken startTask);
    void logIgnoredRecordingStartCallback(const TessimarCore::RecordingAttemptID& attemptID,
                                          const QString& stage) const;
    // Invalidates an older unfinalized attempt and ends it in this same turn.
    void finalizeSupersededRecordingAttempt(const TessimarCore::RecordingAttemptID& newAttemptID,
                                            const QString& cancelSource);
    // Reads the microphone choice and starts resolving it off the main thread, for the start's operation.
    void beginRecordingInputResolution(RecordingStart& start);
    // The start's audio operation: after the previous one's output finish, the resolved input and the
    // output protected. False when the start went stale on the way; throws what fails it.
    QCoro::Task<bool> openRecordingAudioOperation(std::shared_ptr<RecordingStart> start);
    // Capture, streaming and the live events of a started recording, until their stream ends.
    QCoro::Task<> runRecordingTranscription(std::shared_ptr<RecordingStart> start);
    // The start's context: the key-down prefetch when it is there for the application in front, else the
    // prefetch still under way or a fast collection. What has not come yet is left pending on `start`, and
    // the start goes on with the front application alone until it comes.
    void selectStartContext(RecordingStart& start, OrvoKeyboard::AppConfig::ContextLevel configuredLevel);
    // Waits for the start's pending context until its deadline, beside the running capture and before the
    // recording's session is opened; when it came in time and the recording is still the start's, it
    // replaces what the start went on with.
    QCoro::Task<> settleStartContext(std::shared_ptr<RecordingStart> start);
    // The context the dictation starts from, and what follows from it: the output mode, the edit mode and
    // the prompt.
    void applyStartContext(std::optional<OrvoKeyboard::DictationContext> context,
                           OrvoKeyboard::AppConfig::ContextLevel initialLevel);
    // The server refinement of this dictation, bound to the edit mode the start settled on; once capture
    // runs it goes to the transcription service as a mid-session change.
    void bindStreamingRefineConfiguration(bool captureRunning);
    // Releases what a failed start holds and, while it may still publish, shows and reports the failure.
    QCoro::Task<> failRecordingStart(std::shared_ptr<RecordingStart> start, std::exception_ptr error);
    // Tears the attempt down, resets the session for it and finalizes it.
    void endRecordingAttempt(const RecordingStartAttemptController::Finalization& attempt,
                             const QString& cancelSource);
    void failRecordingStartGate(const TessimarCore::RecordingAttemptID& attemptID,
                                quint64 preparationGeneration, const TessimarCore::AppFatalError& error);
    std::unique_ptr<RecordingStartAttemptController> m_recordingStartAttemptController;
    // Recording cancellation.
    TessimarCore::StopAudioPersistence::Encoder m_cancelledRecordingOggEncoder;
    TessimarCore::StopAudioPersistence::Saver m_cancelledRecordingFileSaver;
    // The failure of a retry from cached audio, unless the retry is no longer the current one.
    void failRetryFromCachedAudio(const std::exception_ptr& error, const QPointer<Dictation>& dictation);
    std::shared_ptr<SoundFeedback> m_soundFeedback;
    std::function<void()> m_systemBeep;
    // Recording stop.
    bool isProcessingCancelledError() const;
    void updateStopDurations(std::chrono::steady_clock::time_point stopBegan);
    // The stopped recording's sanitised duration, from its stored file when known, else from the service.
    void updateRecordingDurationFromStop();
    // Waits for the stop's recording still being written; false when the session moved on meanwhile.
    QCoro::Task<bool> awaitStopAudioAttachment(QPointer<Dictation> dictation, const QString& staleLog);
    void dropStopAudioAttachment();
    // Reads the field-encryption key on a worker unless it is in memory or there is no store, so that the
    // record made after the await never reads the keyring on this thread; settles false when the read
    // failed (the record's encryption then reports that failure), else true.
    std::shared_ptr<CommonKit::Completion<bool>> readFieldKeyAhead();
    void discardEarlyRawDelivery(const TessimarCore::StopTranscriptionResult::EarlyRawDelivery& delivery);
    void failStopRecording(const QPointer<Dictation>& dictation, const std::exception_ptr& error);

    // Offers the key monitor a cancel target when an overlay change comes while idle.
    void overlayWasAssigned() override;

    // Notifications from the main program, by name.
    void handleInterProcessNotification(const QString& name, const std::optional<QString>& object);

    // The session's and the machine's voice-edit state back to no selection.
    void clearEditSelection();

    // Processing attempts.
    void scheduleProcessingCancelEligibility(const QUuid& attemptID, const QDateTime& startedAt);
    void revealProcessingCancelIfCurrent(const QUuid& attemptID, const QDateTime& startedAt);

    // Observation of the state machine.
    void observeStateMachineState();
    void updatePropertiesFromState(const TessimarCore::AppState& state);
    void updateImplicitEditScope(const TessimarCore::AppState& from, const TessimarCore::AppState& to);
    void resetEditScope(const TessimarCore::TranslationLanguage& language);
    void updateStreamingRefineConfiguration(const TessimarCore::TranslationLanguage& language);
    void applyActiveHint(const std::optional<TessimarCore::HintContent>& hint);
    void applyActiveAlert(const std::optional<TessimarCore::AlertContent>& alert);
    void handleRecordingDurationLimitReached();
    bool voiceEditConfigured() const;

    // Observable state: predicts how the focused field takes text.
    void updateFieldCapabilityPrediction();

    // A counters change the main program posted: reloads them and the last transcription.
    void handleStatsChangedNotification(const std::optional<QString>& object);
    void showCounters(const LifetimeStatistics::Counters& counters);

    // Recording output. The tasks hold the session weakly and run to their end without it.
    static QCoro::Task<> finishRecordingOutput(QPointer<MenuBarAppState> session, QUuid operationID,
                                               QUuid token,
                                               std::shared_ptr<TessimarCore::AudioCaptureStopReceipt> receipt,
                                               std::shared_ptr<RecordingOutputMuteWorker> worker,
                                               std::shared_ptr<CaptureStopClock> clock);
    // Runs `step` on the worker, then offers what its recovery status calls for.
    static QCoro::Task<> refreshRecordingAudioRecoveryAfter(QPointer<MenuBarAppState> session,
                                                            std::shared_ptr<RecordingOutputMuteWorker> worker,
                                                            std::function<QCoro::Task<>()> step);
    std::shared_ptr<CaptureStopClock> m_captureStopClock = CaptureStopClock::continuous();

    // Errors.
    void handleProcessingCancelledError(const TessimarCore::AppState& previousState);

    // Collaborators fixed at construction.
    HistoryChangePublisher m_historyChangePublisher;
    PlatformAuthenticationCheck m_platformAuthenticationCheck;
    std::function<void()> m_refineTokenReadAhead;
    RecordingContextCollector m_recordingContextCollector;
    RecordingInputResolver m_recordingInputResolver;
    std::function<bool()> m_recordingOutputProtectionEnabled;
    std::shared_ptr<RecordingOutputMuteController> m_injectedRecordingOutput;
    QPointer<BackgroundRefinementHistoryOwner> m_backgroundRefinementOwner;
    BackgroundRefinementContextProvider m_backgroundRefinementContextProvider;
    DictationRefineRequest m_dictationRefineRequest;
    EditRefineRequest m_editRefineRequest;
    std::shared_ptr<OrvoKeyboard::InterProcessChannel> m_channel;
    std::function<void()> m_quitHelper;
    std::function<QDateTime()> m_now;
    Sleep m_sleep;
    std::function<TessimarCore::ShortcutConfiguration()> m_shortcutConfiguration;
    std::function<QString()> m_frontmostBundleIdentifier;
    ContextCollection m_contextCollection;
    std::chrono::milliseconds m_startContextWait;
    TessimarCore::HintManager* m_hintManager;
    TessimarCore::AlertManager* m_alertManager;
    std::shared_ptr<FieldCapabilityCache> m_fieldCapabilityCache;
    std::unique_ptr<TessimarCore::AppStateMachine> m_stateMachine;
    std::shared_ptr<TessimarCore::LLMTranscriptionService> m_transcriptionService;

    std::unique_ptr<LifetimeStatistics> m_lifetimeStatistics;
    std::unique_ptr<OverlayPresenter> m_overlayPresenter;
    std::unique_ptr<MainAppLink> m_mainAppLink;
    std::unique_ptr<VersionEnforcement> m_versionEnforcement;
    std::unique_ptr<Dictation> m_dictation;

    // The output-mute controller, created on first use.
    std::shared_ptr<RecordingOutputMuteController> m_recordingOutput;

    // Hooks.
    std::function<void(bool)> m_onCancelContextChanged;

    // Tracked state.
    std::shared_ptr<OrvoKeyboard::ModelContext> m_modelContext{};
    bool m_allowsImplicitSelectionEdit = true;
    std::shared_ptr<OrvoKeyboard::DictionaryTermsCache> m_dictionaryTermsCache{};
    std::shared_ptr<CorrectionBatchSubmitter> m_autoDictionarySubmitter{};
    std::optional<CommonKit::TaskHandle> m_autoDictionaryTimerTask{};
    std::optional<QDateTime> m_autoDictionaryLastTriggeredAt{};
    bool m_isRecording = false;
    bool m_isProcessing = false;
    bool m_showsMainAppInDock = true;
    std::optional<LastSuccessfulTranscription> m_lastSuccessfulTranscription{};
    QString m_transcribedText{};
    std::optional<QString> m_errorMessage{};
    qint64 m_totalRecordingMinutes = 0;
    qint64 m_totalWordCount = 0;
    qint64 m_timeSavedMinutes = 0;
    TessimarCore::OutputMode m_currentMode = TessimarCore::OutputMode::direct;
    std::optional<OrvoKeyboard::DictationContext> m_currentContext{};
    std::optional<OrvoKeyboard::DictationContext> m_prefetchedContext{};
    std::optional<OrvoKeyboard::AppConfig::ContextLevel> m_prefetchedContextLevel{};
    std::optional<TessimarCore::RecordingAttemptID> m_prefetchedContextAttemptID{};
    bool m_acceptsPrefetchedContext = false;
    // The collection of the latest prefetch, while a start may still take it over.
    std::shared_ptr<PendingContextCollection> m_prefetchCollection;
    TessimarCore::TranslationLanguage m_translationLanguage = TessimarCore::TranslationLanguage::automatic();
    bool m_inputMethodEmulationEnabled = false;
    QStringList m_dictionaryTerms{};
    QMap<QString, QString> m_referenceTexts{};
    std::optional<RecordingAudioOperation> m_recordingAudioOperation{};
    QHash<QUuid, RecordingOutputFinishHandle> m_recordingOutputFinishHandles{};
    std::optional<RecordingAudioRecoveryAction> m_recordingAudioRecoveryAction{};
    bool m_recordingAudioHelperRestartRequested = false;
    std::optional<CaptureUsageAttempt> m_captureUsageContext{};
    std::optional<TessimarCore::RecordingMode> m_lastStableRecordingMode{};
    bool m_shouldShowProcessingCancelButton = false;
    TessimarCore::ProcessingAttemptTracker m_processingAttemptTracker{};
    std::optional<CommonKit::TaskHandle> m_processingCancelTask{};
    std::optional<QDateTime> m_processingStartTime{};
    double m_lastAsrDuration = 0;
    double m_lastRefineDuration = 0;
    std::optional<QString> m_lastRefineModel{};
    TessimarCore::AppState m_lastObservedState{};
    bool m_cancelledRecordingRetryPending = false;
    bool m_cancelledRecordingRetryRequested = false;
    std::optional<QUuid> m_cancelledRecordingRetryID{};
    bool m_preserveCancelledRecordingRetryAcrossNextReset = false;
    std::optional<QString> m_lastRefineErrorReasonKey{};

    // Dictation context, refinement, insertion, reset and dismissal: the text of the dictation at hand,
    // which a newer attempt may have replaced in `transcribedText` meanwhile.
    bool copyTextToClipboard(const QString& text);
    void presentInsertionFallback(InsertFallbackPresentation presentation, const QString& text);
    void learnFromAccessibilityInsertion(AccessibilityService* service, AccessibleElement element,
                                         QString text,
                                         const std::optional<OrvoKeyboard::DictationContext>& context,
                                         std::function<bool()> editDetectionEnabled);
    std::optional<InsertionParts> m_insertionParts;
};

} // namespace OrvoKeyboardHelper
