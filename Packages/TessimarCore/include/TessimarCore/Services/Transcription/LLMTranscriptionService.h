#pragma once

#include <CommonAuth/ASRRefineRunning.h>
#include <CommonKit/AsyncChannel.h>
#include <CommonKit/CancellationToken.h>
#include <CommonKit/Completion.h>
#include <CommonKit/TaskLauncher.h>
#include <TessimarCore/Errors/StreamingASRError.h>
#include <TessimarCore/Models/ASRProviderOption.h>
#include <TessimarCore/Models/RefineResultSource.h>
#include <TessimarCore/Models/StreamingASROption.h>
#include <TessimarCore/Models/StreamingRefineResult.h>
#include <TessimarCore/Protocols/TranscriptionEvent.h>
#include <TessimarCore/Protocols/TranscriptionService.h>
#include <TessimarCore/Protocols/TranscriptionState.h>
#include <TessimarCore/Services/Audio/AudioRecorder.h>
#include <TessimarCore/Services/History/AudioFileInfo.h>
#include <TessimarCore/Services/History/StopAudioPersistence.h>
#include <TessimarCore/Services/Streaming/StreamingASREvent.h>
#include <TessimarCore/Services/Streaming/StreamingASRMetrics.h>
#include <TessimarCore/Services/Streaming/StreamingASRRaceWinner.h>
#include <TessimarCore/Services/Streaming/StreamingRefineConfig.h>
#include <TessimarCore/Services/Streaming/StreamingTranscriptionResult.h>
#include <TessimarCore/Services/Transcription/BackgroundRefinementContext.h>
#include <TessimarCore/Services/Transcription/CancelledRecordingAudio.h>
#include <TessimarCore/Services/Transcription/ContinuousSleep.h>
#include <TessimarCore/Services/Transcription/StopTranscriptionResult.h>
#include <TessimarCore/Services/Transcription/StopTranscriptionSnapshot.h>
#include <TessimarCore/Services/Transcription/StreamingRefineState.h>
#include <TessimarCore/Services/Transcription/StreamingStartHost.h>
#include <TessimarCore/Services/Transcription/TranscriptionAttemptRecords.h>
#include <TessimarCore/Services/Transcription/TranscriptionAudioAttachment.h>
#include <TessimarCore/Services/Transcription/TranscriptionAudioRecording.h>
#include <TessimarCore/Services/Transcription/TranscriptionDiagnostics.h>
#include <TessimarCore/Services/Transcription/TranscriptionResult.h>
#include <TessimarCore/Services/Transcription/TranscriptionStreamingClient.h>
#include <TessimarCore/StateMachine/RecordingAttemptID.h>

#include <QCoroTask>
#include <QDateTime>
#include <QLocale>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QUuid>

#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace CommonLLM {
class LLMClient;
}

namespace TessimarCore {

class BatchTranscription;
class StreamingConfigUpdateBarrier;
class StreamingAttempt;

// The transcription session service of the helper: one dictation attempt at a time takes it over, starts
// capture at once and streams the audio to the speech service while the connection is still being made
// (a pre-connected client is taken over, or one connects inline); partial transcripts reach the session
// on `events`. Every per-attempt resource is stored with the attempt that owns it, and an operation for an
// attempt touches only what that attempt owns; after each suspension a step re-checks its attempt, the
// session token (and in a start the start generation) and gives up silently once a newer attempt took
// over. Cancelling only requests: nothing here waits for a cancelled task or client.
//
// Observation: every tracked write goes through propertyWillChange / propertyDidChange. A comparable value
// notifies only when it changes; callbacks, records, clients, metrics, errors, background contexts, the
// server's results and the event continuation notify on every write. Main thread only; tasks hold the
// service weakly, and destroying it cancels nothing but releases what it stored.
class LLMTranscriptionService : public QObject, public TranscriptionService, private StreamingStartHost {
    Q_OBJECT
    Q_PROPERTY(float audioLevel READ audioLevel NOTIFY audioLevelChanged)
    Q_PROPERTY(QString partialText READ partialText NOTIFY partialTextChanged)
    Q_PROPERTY(QLocale locale READ locale WRITE setLocale NOTIFY localeChanged)
    Q_PROPERTY(bool isPreconnecting READ isPreconnecting NOTIFY isPreconnectingChanged)
    Q_PROPERTY(double lastRecordingDuration READ lastRecordingDuration NOTIFY lastRecordingDurationChanged)

public:
    // The tracked properties, in declaration order.
    enum class Property {
        state,
        sessionToken,
        recordingStartGeneration,
        audioLevel,
        onAudioLevelUpdate,
        onRecordingDurationLimitReached,
        onSpectralResidualsUpdate,
        locale,
        outputMode,
        lastAudioFile,
        lastRecordingDuration,
        detectedLanguage,
        detectedEmotion,
        lastAudioFileType,
        lastAudioFileSize,
        lastOSSProvider,
        partialText,
        lastStreamingMetrics,
        lastStreamingUsedFallback,
        lastStreamingError,
        lastStreamingRecoveryTrigger,
        lastStreamingCommitSent,
        lastLogicalActionId,
        lastStreamingEventCode,
        lastStreamingConnectionSource,
        lastASRModelUsed,
        lastStreamingServerModel,
        streamingRefineConfig,
        backgroundRefinementContext,
        activeBackgroundRefinementContext,
        startingBackgroundContext,
        streamingRequestBoundOwner,
        pendingWholeTranscription,
        lastStreamingRefineResult,
        lastStreamingRefineKind,
        lastRefineResultSource,
        activeStreamingRefineKind,
        streamingConfigUpdates,
        onSegmentFinalized,
        isStreamingSession,
        streamingClient,
        streamingClientOwner,
        streamingEventTask,
        streamingEventTaskOwner,
        streamingFinalSegments,
        streamingSessionFinished,
        streamingRaceWinner,
        streamingLastFinalEventAt,
        streamingEncounteredFatalError,
        preconnectRecord,
        pendingStreamingConnection,
        audioStartRecord,
        currentRecordingAttemptID,
        legacyPreparedAttemptID,
        activeStopToken,
        streamingStopWaitPolicy,
        lastAudioStopDuration,
        lastAudioSaveDuration,
        lastOSSRequestDuration,
        lastOSSUploadDuration,
        lastOSSTotalDuration,
        lastASRNetworkDuration,
        dictionary,
        referenceTexts,
        environmentContext,
        asrRefineClient,
        eventContinuation,
        streamingEventPipelineClosed,
    };
    Q_ENUM(Property)

    // What a running stop waits for.
    enum class StreamingStopWaitPolicy {
        sessionFinished, // the server finished the session
        asrFinal,        // or a final segment arrived and the last one is settled
    };

    using EventStream = std::shared_ptr<CommonKit::AsyncChannel<TranscriptionEvent>>;
    using StreamingClientFactory = std::function<std::shared_ptr<TranscriptionStreamingClient>()>;
    // Confirms a started capture to the rest of the helper; false cancels the attempt.
    using CaptureConfirmation = std::function<QCoro::Task<bool>()>;

    static constexpr int streamingProtocolVersion = 2;
    static constexpr double streamingDurationLimit = 599.0;
    static inline const QString fallbackPresignContentType = QStringLiteral("audio/ogg");
    static constexpr qint64 fallbackPresignEstimatedSize = 52'428'800;
    static constexpr double fallbackPresignMinimumLifetime = 609.0;
    static constexpr double streamingFinalSettleDuration = 0.15;
    static inline const QString microphoneAccessDenied = QStringLiteral("Microphone access denied");

    // The process's LLM client and an Ogg recorder.
    explicit LLMTranscriptionService(QObject* parent = nullptr);
    // The recorder is a new AudioRecorder of `audioFormat`; each connection gets a new StreamingASRClient
    // with the process's response-detail resolver.
    LLMTranscriptionService(CommonLLM::LLMClient& llmClient, AudioRecorder::Format audioFormat,
                            QObject* parent = nullptr);
    // With another recorder and source of streaming clients.
    LLMTranscriptionService(CommonLLM::LLMClient& llmClient,
                            std::shared_ptr<TranscriptionAudioRecording> recorder,
                            StreamingClientFactory streamingClientFactory, QObject* parent = nullptr);
    ~LLMTranscriptionService() override;

    // Events.
    // A new stream on every call; only the latest one receives events, an earlier one stays open and silent.
    EventStream events() override;

    // Attempts, permission and cancellation.
    bool isAuthorized() const override;
    QCoro::Task<bool> requestAuthorization() override;
    // Makes the attempt current (cancelling another current one) and asks for microphone access; true when
    // granted and the attempt is still current.
    QCoro::Task<bool> requestAuthorization(RecordingAttemptID attemptID,
                                           CommonKit::CancellationToken token = {});
    // Releases exactly what the attempt owns; the current attempt also ends (state idle, events finished).
    void cancelTranscription(RecordingAttemptID attemptID) override;
    // Cancels whatever attempt is current, or with none every per-attempt resource whoever owns it.
    void cancelTranscription() override;

    // Pre-connection.
    void preconnectStreaming(RecordingAttemptID attemptID);
    // For a start without an attempt: the attempt is made up here and kept for it.
    void preconnectStreaming();
    bool isPreconnecting() const { return m_attempts.connections().preconnectOwner().has_value(); }
    void cancelPreconnect();
    void cancelPreconnect(RecordingAttemptID attemptID);

    // Start. A start that finds itself superseded returns without an error. Throws TranscriptionError
    // (notAuthorized, noAudioInput, recordingFailed); streaming failures are recorded for the stop instead.
    QCoro::Task<> startTranscription(RecordingAttemptID attemptID, CaptureConfirmation onLocalCaptureStarted,
                                     CommonKit::CancellationToken token = {});
    QCoro::Task<> startTranscription(std::function<QCoro::Task<>()> onLocalCaptureStarted);
    QCoro::Task<> startTranscription() override;

    // Mid-session refine configuration.
    void updateStreamingRefineConfiguration(std::optional<StreamingRefineConfig> config,
                                            std::optional<BackgroundRefinementContext> backgroundContext);
    void updateStreamingTranslationLanguage(std::optional<QString> language);
    void disableSelectedEditStreamingRefine();
    void discardStreamingRefineResult();
    bool canReuseServerRefineResult() const;
    std::optional<QString> confirmedASRModelUsed() const;

    // Session resets.
    void clearSessionAudioState();
    void discardSessionAudioFile();
    void clearSessionRefineState();

    using StopTiming = TranscriptionStopTiming;
    void setStopTiming(StopTiming timing) { m_stopTiming = std::move(timing); }

    // Stop. The first half ends capture at once and starts storing the recording; the second waits for
    // the streaming final, races the HTTP fallback against a late stream or runs it alone. The second
    // throws TranscriptionError::sessionInvalidated once a newer attempt began, CommonKit::CancelledError
    // when `token` fired (cancelling the attempt while the snapshot still owns it), a rejecting
    // StreamingASRError, or the fallback's failure.
    StopTranscriptionSnapshot beginStopTranscription();
    QCoro::Task<StopTranscriptionResult> finishStopTranscription(StopTranscriptionSnapshot snapshot,
                                                                 CommonKit::CancellationToken token = {});
    QCoro::Task<StopTranscriptionResult> stopTranscriptionResult(CommonKit::CancellationToken token = {});
    QCoro::Task<QString> stopTranscription() override;
    QCoro::Task<QString> stopTranscription(CommonKit::CancellationToken token);
    // The session needs only the recognition final of the running stop, not the server's refinement.
    void preferASRFinalForActiveStop();
    std::optional<CancelledRecordingAudio> cancelTranscriptionReturningAudio();
    std::optional<CancelledRecordingAudio> cancelTranscriptionReturningAudio(RecordingAttemptID attemptID);
    void discardTranscription(RecordingAttemptID attemptID);
    // The last stored recording; typed "audio/ogg" when no type was recorded.
    std::optional<TranscriptionAudioAttachment> currentAudioAttachment() const {
        return m_diagnostics.audioAttachment();
    }

    // Stores the stopped PCM off the main thread: Ogg/Opus, or WAV when encoding gives nothing; the
    // default saver is the recording history's. Nothing for empty PCM. The handle never fails and any
    // number of readers may await it.
    static StopTranscriptionSnapshot::AudioPersistTask
    makeStopPersistTask(QByteArray pcmData, qint64 durationMS, std::optional<QString> outputMode,
                        StopAudioPersistence::Saver saveFile = {},
                        StopAudioPersistence::Encoder encodeOGG = {});
    // The case name of a streaming error for the attempt summary; "none" without one.
    static QString streamingErrorIdentifier(const std::optional<StreamingASRError>& error);

    // Batch transcription: upload, then the end-to-end recognise-and-refine request when the refine
    // configuration allows it, otherwise the language model.
    QCoro::Task<TranscriptionResult> transcribe(QByteArray audioData, AudioRecorder::Format audioFormat,
                                                double duration, std::optional<QUuid> clientSessionID,
                                                CommonKit::CancellationToken token = {});
    // Sent with the recorder's format and duration, whatever the file holds.
    QCoro::Task<QString> transcribeFile(QString path);
    // Audio of any type sent to the language model alone, without a system prompt or refinement.
    QCoro::Task<QString> transcribeUploadedAudio(QByteArray data, QString mimeType, double duration);
    // Transcribes a recording of the history again; throws TranscriptionError::unknown("Recording file
    // not found") when history is off or the file is unreadable.
    QCoro::Task<QString> retryFromAudioFile(QString filename, std::optional<QString> audioFileType,
                                            std::optional<double> duration,
                                            std::optional<StreamingRefineConfig> refineConfig);
    // The stored type first, then the file name's extension; Ogg when neither names a format.
    static AudioRecorder::Format savedAudioFormat(const std::optional<QString>& audioFileType,
                                                  const QString& filename);

    // Observable dictation state.
    TranscriptionState state() const override { return m_state; }
    float audioLevel() const override { return m_audioLevel; }
    QString partialText() const { return m_partialText; }
    QLocale locale() const override { return m_locale; }
    void setLocale(const QLocale& locale) override { store(m_locale, locale, Property::locale); }
    std::optional<QString> outputMode() const { return m_outputMode; }
    void setOutputMode(std::optional<QString> outputMode) {
        store(m_outputMode, std::move(outputMode), Property::outputMode);
    }
    std::function<void(float)> onAudioLevelUpdate() const { return m_onAudioLevelUpdate; }
    void setOnAudioLevelUpdate(std::function<void(float)> callback) {
        storeAlways(m_onAudioLevelUpdate, std::move(callback), Property::onAudioLevelUpdate);
    }
    std::function<void(const std::optional<std::vector<float>>&)> onSpectralResidualsUpdate() const {
        return m_onSpectralResidualsUpdate;
    }
    void
    setOnSpectralResidualsUpdate(std::function<void(const std::optional<std::vector<float>>&)> callback) {
        storeAlways(m_onSpectralResidualsUpdate, std::move(callback), Property::onSpectralResidualsUpdate);
    }
    std::function<void()> onRecordingDurationLimitReached() const {
        return m_onRecordingDurationLimitReached;
    }
    void setOnRecordingDurationLimitReached(std::function<void()> callback) {
        storeAlways(m_onRecordingDurationLimitReached, std::move(callback),
                    Property::onRecordingDurationLimitReached);
    }
    std::function<void(const QString&)> onSegmentFinalized() const { return m_onSegmentFinalized; }
    void setOnSegmentFinalized(std::function<void(const QString&)> callback) {
        storeAlways(m_onSegmentFinalized, std::move(callback), Property::onSegmentFinalized);
    }

    // Last-result diagnostics.
    std::optional<AudioFileInfo> lastAudioFile() const { return m_diagnostics.lastAudioFile(); }
    std::optional<QString> lastAudioFileType() const { return m_diagnostics.lastAudioFileType(); }
    std::optional<qint64> lastAudioFileSize() const { return m_diagnostics.lastAudioFileSize(); }
    double lastRecordingDuration() const { return m_diagnostics.lastRecordingDuration(); }
    std::optional<QString> detectedLanguage() const { return m_diagnostics.detectedLanguage(); }
    std::optional<QString> detectedEmotion() const { return m_diagnostics.detectedEmotion(); }
    std::optional<QString> lastOSSProvider() const { return m_diagnostics.lastOSSProvider(); }
    std::optional<StreamingASRMetrics> lastStreamingMetrics() const {
        return m_diagnostics.lastStreamingMetrics();
    }
    std::optional<bool> lastStreamingUsedFallback() const {
        return m_diagnostics.lastStreamingUsedFallback();
    }
    std::optional<StreamingASRError> lastStreamingError() const { return m_diagnostics.lastStreamingError(); }
    std::optional<QString> lastStreamingRecoveryTrigger() const {
        return m_diagnostics.lastStreamingRecoveryTrigger();
    }
    std::optional<bool> lastStreamingCommitSent() const { return m_diagnostics.lastStreamingCommitSent(); }
    std::optional<QString> lastLogicalActionId() const { return m_diagnostics.lastLogicalActionId(); }
    std::optional<QString> lastASRModelUsed() const { return m_diagnostics.lastASRModelUsed(); }
    std::optional<double> lastAudioStopDuration() const { return m_diagnostics.lastAudioStopDuration(); }
    std::optional<double> lastAudioSaveDuration() const { return m_diagnostics.lastAudioSaveDuration(); }
    std::optional<double> lastOSSRequestDuration() const { return m_diagnostics.lastOSSRequestDuration(); }
    std::optional<double> lastOSSUploadDuration() const { return m_diagnostics.lastOSSUploadDuration(); }
    std::optional<double> lastOSSTotalDuration() const { return m_diagnostics.lastOSSTotalDuration(); }
    std::optional<double> lastASRNetworkDuration() const { return m_diagnostics.lastASRNetworkDuration(); }

    // Refine state.
    std::optional<StreamingRefineConfig> streamingRefineConfig() const override { return m_refine.config(); }
    void setStreamingRefineConfig(std::optional<StreamingRefineConfig> config) override {
        m_refine.setConfig(std::move(config));
    }
    std::optional<BackgroundRefinementContext> backgroundRefinementContext() const {
        return m_refine.backgroundContext();
    }
    void setBackgroundRefinementContext(std::optional<BackgroundRefinementContext> context) {
        m_refine.setBackgroundContext(std::move(context));
    }
    std::optional<StreamingRefineResult> lastStreamingRefineResult() const {
        return m_diagnostics.lastStreamingRefineResult();
    }
    // An absent result also clears its kind and source.
    void setLastStreamingRefineResult(std::optional<StreamingRefineResult> result) {
        m_diagnostics.setLastStreamingRefineResult(std::move(result));
    }
    std::optional<QString> lastStreamingRefineKind() const { return m_diagnostics.lastStreamingRefineKind(); }
    std::optional<RefineResultSource> lastRefineResultSource() const {
        return m_diagnostics.lastRefineResultSource();
    }

    // Prompt inputs.
    std::optional<QStringList> dictionary() const override { return m_dictionary; }
    void setDictionary(std::optional<QStringList> dictionary) {
        store(m_dictionary, std::move(dictionary), Property::dictionary);
    }
    std::optional<QStringList> referenceTexts() const { return m_referenceTexts; }
    void setReferenceTexts(std::optional<QStringList> referenceTexts) {
        store(m_referenceTexts, std::move(referenceTexts), Property::referenceTexts);
    }
    std::optional<QString> environmentContext() const { return m_environmentContext; }
    void setEnvironmentContext(std::optional<QString> environmentContext) {
        store(m_environmentContext, std::move(environmentContext), Property::environmentContext);
    }

    // Collaborators.
    CommonLLM::LLMClient& llmClient() const { return m_llmClient; }
    CommonAuth::ASRRefineRunning* asrRefineClient() const { return m_asrRefineClient; }
    void setASRRefineClient(CommonAuth::ASRRefineRunning* client) {
        storeAlways(m_asrRefineClient, client, Property::asrRefineClient);
    }
    std::optional<QString> preferredInputDeviceUID() const;
    void setPreferredInputDeviceUID(std::optional<QString> uid);
    std::optional<PreparedAudioInput> preparedInput() const;
    void setPreparedInput(std::optional<PreparedAudioInput> input);
    std::shared_ptr<AudioCaptureStopReceipt> currentCaptureStopReceipt() const;
    // Always streamC / asrA; writing stores the raw value in the shared suite without notifying.
    StreamingASROption streamingASROption() const { return StreamingASROption::streamC; }
    void setStreamingASROption(StreamingASROption option);
    ASRProviderOption asrProvider() const { return ASRProviderOption::asrA; }
    void setASRProvider(ASRProviderOption option);

    // Attempt identity, for the session and for tests.
    qint64 sessionToken() const override { return m_attempts.sessionToken(); }
    quint64 recordingStartGeneration() const { return m_attempts.recordingStartGeneration(); }
    std::optional<RecordingAttemptID> currentRecordingAttemptID() const override {
        return m_attempts.currentAttemptID();
    }
    std::optional<RecordingAttemptID> legacyPreparedAttemptID() const {
        return m_attempts.legacyPreparedAttemptID();
    }
    bool isStreamingSession() const;
    std::optional<QString> lastStreamingConnectionSource() const {
        return m_diagnostics.lastStreamingConnectionSource();
    }
    std::optional<QString> lastStreamingEventCode() const { return m_diagnostics.lastStreamingEventCode(); }
    std::optional<RecordingAttemptID> streamingClientOwner() const;
    std::optional<RecordingAttemptID> streamingEventTaskOwner() const;
    std::optional<RecordingAttemptID> pendingStreamingConnectionOwner() const;
    std::optional<RecordingAttemptID> audioStartRecordOwner() const;
    std::optional<RecordingAttemptID> preconnectOwner() const;
    std::optional<RecordingAttemptID> streamingConfigUpdatesOwner() const;
    std::optional<RecordingAttemptID> streamingRequestBoundOwner() const {
        return m_attempts.streamingRequestBoundOwner();
    }
    std::optional<RecordingAttemptID> startingBackgroundContextOwner() const;
    std::optional<BackgroundRefinementContext> activeBackgroundRefinementContext() const override {
        return m_refine.activeBackgroundContext();
    }
    std::optional<QString> activeStreamingRefineKind() const {
        return m_diagnostics.activeStreamingRefineKind();
    }
    // The streaming side of the latest attempt that started capture.
    std::optional<StreamingTranscriptionResult> pendingWholeTranscription() const;
    QStringList streamingFinalSegments() const;
    bool streamingSessionFinished() const;
    bool streamingEncounteredFatalError() const;
    bool streamingEventPipelineClosed() const;
    std::optional<QDateTime> streamingLastFinalEventAt() const;
    std::optional<StreamingASRRaceWinner> streamingRaceWinner() const;
    void setStreamingRaceWinner(std::optional<StreamingASRRaceWinner> winner);
    std::optional<qint64> activeStopToken() const override { return m_activeStopToken; }
    StreamingStopWaitPolicy streamingStopWaitPolicy() const { return m_streamingStopWaitPolicy; }
    std::shared_ptr<StreamingConfigUpdateBarrier> streamingConfigUpdateBarrier() const;

Q_SIGNALS:
    void propertyWillChange(LLMTranscriptionService::Property property);
    void propertyDidChange(LLMTranscriptionService::Property property);
    void audioLevelChanged();
    void partialTextChanged();
    void localeChanged();
    void isPreconnectingChanged();
    void lastRecordingDurationChanged();

private:
    // Observation.
    template <typename T>
    void store(T& field, T value, Property property);
    template <typename T>
    void storeAlways(T& field, T value, Property property);
    void notifyAround(Property property, const std::function<void()>& write);

    // Recorder callbacks and event delivery.
    void setupAudioRecorderCallbacks();
    std::function<void()> makeRecorderEventDelivery(TranscriptionEvent event);
    void yieldEvent(const TranscriptionEvent& event) override;

    // Guards and cancellation.
    bool isCurrentAttempt(const RecordingAttemptID& attemptID, qint64 token) const override {
        return m_attempts.isCurrent(attemptID, token);
    }
    bool isCurrentRecordingSession(qint64 token, const RecordingAttemptID& attemptID) const override;
    void finishCancelledAttemptState();
    void clearActiveStopState();

    // Start; the rest of it is StreamingStart's, through the start host.
    const std::shared_ptr<StreamingAttempt>& streaming() const { return m_attempts.streaming(); }
    TranscriptionAttemptRecords& attempts() override { return m_attempts; }
    std::shared_ptr<TranscriptionAudioRecording> audioRecorder() const override { return m_audioRecorder; }
    void reportRecordingDurationLimitReached() override;
    StreamingRefineState& refine() override { return m_refine; }
    std::shared_ptr<StreamingAttempt> resetForNewAttempt(const RecordingAttemptID& attemptID) override;
    std::shared_ptr<StreamingAttempt> makeStreamingAttempt(RecordingAttemptID owner);

    void setState(TranscriptionState state) override { store(m_state, std::move(state), Property::state); }
    void setPartialText(QString text) override {
        store(m_partialText, std::move(text), Property::partialText);
    }

    // Stop; the rest of it is StreamingStop's, through the attempt host.
    QCoro::Task<StopTranscriptionResult> finishOwnedStopTranscription(StopTranscriptionSnapshot snapshot,
                                                                      CommonKit::CancellationToken token);
    std::chrono::nanoseconds monotonicNow() const { return m_stopTiming.monotonicNow(); }
    QObject& lifetime() override { return *this; }
    bool holdsStreaming(const std::shared_ptr<StreamingAttempt>& streaming) const override {
        return m_attempts.streaming() == streaming;
    }
    bool stopWaitsForASRFinal() const override {
        return m_streamingStopWaitPolicy == StreamingStopWaitPolicy::asrFinal;
    }
    const StopTiming& stopTiming() const override { return m_stopTiming; }
    TranscriptionDiagnostics& diagnostics() override { return m_diagnostics; }
    void reportSegmentFinalized(const QString& text) override;
    void finishEventStream(const std::optional<TranscriptionEvent>& event) override;
    void cleanupStreaming(const std::shared_ptr<StreamingAttempt>& streaming) override;
    void cancelPendingConnection(const RecordingAttemptID& attemptID) override;
    QCoro::Task<> applyStopPersistOutput(PersistTask persistTask, qint64 sessionToken) override;
    BatchTranscription makeBatchTranscription(const QObject* owner) const override;

    CommonLLM::LLMClient& m_llmClient;
    const std::shared_ptr<TranscriptionAudioRecording> m_audioRecorder;

    TranscriptionState m_state = TranscriptionState::idle();
    float m_audioLevel = 0;
    std::function<void(float)> m_onAudioLevelUpdate;
    std::function<void()> m_onRecordingDurationLimitReached;
    std::function<void(const std::optional<std::vector<float>>&)> m_onSpectralResidualsUpdate;
    QLocale m_locale = QLocale::system();
    std::optional<QString> m_outputMode;
    QString m_partialText;
    TranscriptionDiagnostics m_diagnostics;
    std::function<void(const QString&)> m_onSegmentFinalized;
    TranscriptionAttemptRecords m_attempts;
    StreamingRefineState m_refine;
    std::optional<qint64> m_activeStopToken;
    StreamingStopWaitPolicy m_streamingStopWaitPolicy = StreamingStopWaitPolicy::sessionFinished;
    std::optional<QStringList> m_dictionary;
    std::optional<QStringList> m_referenceTexts;
    std::optional<QString> m_environmentContext;
    CommonAuth::ASRRefineRunning* m_asrRefineClient;
    std::optional<CommonKit::AsyncChannel<TranscriptionEvent>::Sender> m_eventContinuation;
    StopTiming m_stopTiming;
};

template <typename T>
void LLMTranscriptionService::store(T& field, T value, Property property) {
    if (field == value) {
        field = std::move(value);
        return;
    }
    notifyAround(property, [&] { field = std::move(value); });
}

template <typename T>
void LLMTranscriptionService::storeAlways(T& field, T value, Property property) {
    notifyAround(property, [&] { field = std::move(value); });
}

} // namespace TessimarCore
