#include "ASRLog.h"
#include "SharedResponseDetailResolver.h"
#include "StopAudioPersistTask.h"
#include "StreamingAttempt.h"
#include "StreamingStart.h"
#include "StreamingStop.h"
#include "WholeRecordingTranscription.h"

#include <CommonAuth/ASRRefineClient.h>
#include <CommonKit/Error.h>
#include <CommonKit/LogKit.h>
#include <CommonLLM/LLMClient.h>
#include <TessimarCore/Protocols/TranscriptionError.h>
#include <TessimarCore/Services/Audio/RecordingStopDiagnostics.h>
#include <TessimarCore/Services/History/RecordingHistoryManager.h>
#include <TessimarCore/Services/Streaming/StreamingASRClient.h>
#include <TessimarCore/Services/Streaming/StreamingConfigUpdateBarrier.h>
#include <TessimarCore/Services/Transcription/AudioRecorderTranscriptionRecording.h>
#include <TessimarCore/Services/Transcription/BatchTranscription.h>
#include <TessimarCore/Services/Transcription/LLMTranscriptionService.h>

#include <QPointer>

#include <cmath>
#include <utility>

namespace TessimarCore {

using CommonKit::CancellationToken;

namespace {

constexpr double bytesPerSecond = 32000.0;

using Property = LLMTranscriptionService::Property;

// A part's fields find the property they report as by position: its table lists them in their order.
template <typename Field, std::size_t count>
constexpr bool listedInFieldOrder(const std::pair<Field, Property> (&properties)[count], Field last) {
    for (std::size_t index = 0; index < count; ++index) {
        if (std::size_t(properties[index].first) != index)
            return false;
    }
    return count == std::size_t(last) + 1;
}

Property sessionProperty(StreamingAttempt::Field field) {
    using Field = StreamingAttempt::Field;
    static constexpr std::pair<Field, Property> properties[] = {
        {Field::isStreamingSession, Property::isStreamingSession},
        {Field::client, Property::streamingClient},
        {Field::clientOwner, Property::streamingClientOwner},
        {Field::eventTask, Property::streamingEventTask},
        {Field::eventTaskOwner, Property::streamingEventTaskOwner},
        {Field::finalSegments, Property::streamingFinalSegments},
        {Field::sessionFinished, Property::streamingSessionFinished},
        {Field::raceWinner, Property::streamingRaceWinner},
        {Field::lastFinalEventAt, Property::streamingLastFinalEventAt},
        {Field::encounteredFatalError, Property::streamingEncounteredFatalError},
        {Field::eventPipelineClosed, Property::streamingEventPipelineClosed},
        {Field::pendingWholeTranscription, Property::pendingWholeTranscription},
    };
    static_assert(listedInFieldOrder(properties, Field::pendingWholeTranscription));
    return properties[std::size_t(field)].second;
}

Property recordProperty(TranscriptionAttemptRecords::Field field) {
    using Field = TranscriptionAttemptRecords::Field;
    static constexpr std::pair<Field, Property> properties[] = {
        {Field::sessionToken, Property::sessionToken},
        {Field::recordingStartGeneration, Property::recordingStartGeneration},
        {Field::currentRecordingAttemptID, Property::currentRecordingAttemptID},
        {Field::legacyPreparedAttemptID, Property::legacyPreparedAttemptID},
        {Field::audioStartRecord, Property::audioStartRecord},
        {Field::startingBackgroundContext, Property::startingBackgroundContext},
        {Field::streamingConfigUpdates, Property::streamingConfigUpdates},
        {Field::streamingRequestBoundOwner, Property::streamingRequestBoundOwner},
        {Field::preconnectRecord, Property::preconnectRecord},
        {Field::pendingStreamingConnection, Property::pendingStreamingConnection},
    };
    static_assert(listedInFieldOrder(properties, Field::pendingStreamingConnection));
    return properties[std::size_t(field)].second;
}

Property refineProperty(StreamingRefineState::Field field) {
    using Field = StreamingRefineState::Field;
    static constexpr std::pair<Field, Property> properties[] = {
        {Field::streamingRefineConfig, Property::streamingRefineConfig},
        {Field::backgroundRefinementContext, Property::backgroundRefinementContext},
        {Field::activeBackgroundRefinementContext, Property::activeBackgroundRefinementContext},
    };
    static_assert(listedInFieldOrder(properties, Field::activeBackgroundRefinementContext));
    return properties[std::size_t(field)].second;
}

Property diagnosticsProperty(TranscriptionDiagnostics::Field field) {
    using Field = TranscriptionDiagnostics::Field;
    static constexpr std::pair<Field, Property> properties[] = {
        {Field::lastAudioFile, Property::lastAudioFile},
        {Field::lastRecordingDuration, Property::lastRecordingDuration},
        {Field::detectedLanguage, Property::detectedLanguage},
        {Field::detectedEmotion, Property::detectedEmotion},
        {Field::lastAudioFileType, Property::lastAudioFileType},
        {Field::lastAudioFileSize, Property::lastAudioFileSize},
        {Field::lastOSSProvider, Property::lastOSSProvider},
        {Field::lastStreamingMetrics, Property::lastStreamingMetrics},
        {Field::lastStreamingUsedFallback, Property::lastStreamingUsedFallback},
        {Field::lastStreamingError, Property::lastStreamingError},
        {Field::lastStreamingRecoveryTrigger, Property::lastStreamingRecoveryTrigger},
        {Field::lastStreamingCommitSent, Property::lastStreamingCommitSent},
        {Field::lastLogicalActionId, Property::lastLogicalActionId},
        {Field::lastStreamingEventCode, Property::lastStreamingEventCode},
        {Field::lastStreamingConnectionSource, Property::lastStreamingConnectionSource},
        {Field::lastASRModelUsed, Property::lastASRModelUsed},
        {Field::lastStreamingServerModel, Property::lastStreamingServerModel},
        {Field::lastStreamingRefineResult, Property::lastStreamingRefineResult},
        {Field::lastStreamingRefineKind, Property::lastStreamingRefineKind},
        {Field::lastRefineResultSource, Property::lastRefineResultSource},
        {Field::activeStreamingRefineKind, Property::activeStreamingRefineKind},
        {Field::lastAudioStopDuration, Property::lastAudioStopDuration},
        {Field::lastAudioSaveDuration, Property::lastAudioSaveDuration},
        {Field::lastOSSRequestDuration, Property::lastOSSRequestDuration},
        {Field::lastOSSUploadDuration, Property::lastOSSUploadDuration},
        {Field::lastOSSTotalDuration, Property::lastOSSTotalDuration},
        {Field::lastASRNetworkDuration, Property::lastASRNetworkDuration},
    };
    static_assert(listedInFieldOrder(properties, Field::lastASRNetworkDuration));
    return properties[std::size_t(field)].second;
}

} // namespace

// Construction.

LLMTranscriptionService::LLMTranscriptionService(CommonLLM::LLMClient& llmClient,
                                                 AudioRecorder::Format audioFormat, QObject* parent)
    : LLMTranscriptionService(
          llmClient, std::make_shared<AudioRecorderTranscriptionRecording>(audioFormat),
          [] {
              static const auto resolver = std::make_shared<SharedResponseDetailResolver>();
              return std::shared_ptr<TranscriptionStreamingClient>(
                  std::make_shared<StreamingASRClient>(resolver));
          },
          parent) {}

LLMTranscriptionService::LLMTranscriptionService(QObject* parent)
    : LLMTranscriptionService(CommonLLM::LLMClient::shared(), AudioRecorder::Format::ogg, parent) {}

LLMTranscriptionService::LLMTranscriptionService(CommonLLM::LLMClient& llmClient,
                                                 std::shared_ptr<TranscriptionAudioRecording> recorder,
                                                 StreamingClientFactory streamingClientFactory,
                                                 QObject* parent)
    : QObject(parent)
    , m_llmClient(llmClient)
    , m_audioRecorder(std::move(recorder))
    , m_diagnostics([this](TranscriptionDiagnostics::Field field, const std::function<void()>& write) {
        notifyAround(diagnosticsProperty(field), write);
    })
    , m_attempts(this, m_audioRecorder, std::move(streamingClientFactory),
                 [this](TranscriptionAttemptRecords::Field field, const std::function<void()>& write) {
                     notifyAround(recordProperty(field), write);
                 })
    , m_refine(this, m_attempts, m_diagnostics,
               [this](StreamingRefineState::Field field, const std::function<void()>& write) {
                   notifyAround(refineProperty(field), write);
               })
    , m_asrRefineClient(&CommonAuth::ASRRefineClient::shared()) {
    setupAudioRecorderCallbacks();
}

LLMTranscriptionService::~LLMTranscriptionService() = default;

// Observation.

void LLMTranscriptionService::notifyAround(Property property, const std::function<void()>& write) {
    Q_EMIT propertyWillChange(property);
    write();
    Q_EMIT propertyDidChange(property);
    switch (property) {
    case Property::audioLevel:
        Q_EMIT audioLevelChanged();
        break;
    case Property::partialText:
        Q_EMIT partialTextChanged();
        break;
    case Property::locale:
        Q_EMIT localeChanged();
        break;
    case Property::preconnectRecord:
        Q_EMIT isPreconnectingChanged();
        break;
    case Property::lastRecordingDuration:
        Q_EMIT lastRecordingDurationChanged();
        break;
    default:
        break;
    }
}

void LLMTranscriptionService::setStreamingRaceWinner(std::optional<StreamingASRRaceWinner> winner) {
    if (const auto& streaming = m_attempts.streaming())
        streaming->setRaceWinner(winner);
}

// A session outlives the service while a stop or its event task still holds it; its writes then report
// to nobody.
std::shared_ptr<StreamingAttempt> LLMTranscriptionService::makeStreamingAttempt(RecordingAttemptID owner) {
    return std::make_shared<StreamingAttempt>(
        std::move(owner), [self = QPointer<LLMTranscriptionService>(this)](
                              StreamingAttempt::Field field, const std::function<void()>& write) {
            if (self)
                self->notifyAround(sessionProperty(field), write);
            else
                write();
        });
}

bool LLMTranscriptionService::isStreamingSession() const {
    return streaming() && streaming()->isStreaming();
}

std::optional<RecordingAttemptID> LLMTranscriptionService::streamingClientOwner() const {
    return streaming() && streaming()->client() ? std::optional(streaming()->owner()) : std::nullopt;
}

std::optional<RecordingAttemptID> LLMTranscriptionService::streamingEventTaskOwner() const {
    return streaming() && streaming()->hasEventTask() ? std::optional(streaming()->owner()) : std::nullopt;
}

std::optional<StreamingTranscriptionResult> LLMTranscriptionService::pendingWholeTranscription() const {
    return streaming() ? streaming()->pendingWholeTranscription() : std::nullopt;
}

QStringList LLMTranscriptionService::streamingFinalSegments() const {
    return streaming() ? streaming()->finalSegments() : QStringList();
}

bool LLMTranscriptionService::streamingSessionFinished() const {
    return streaming() && streaming()->sessionFinished();
}

bool LLMTranscriptionService::streamingEncounteredFatalError() const {
    return streaming() && streaming()->encounteredFatalError();
}

bool LLMTranscriptionService::streamingEventPipelineClosed() const {
    return streaming() && streaming()->eventPipelineClosed();
}

std::optional<QDateTime> LLMTranscriptionService::streamingLastFinalEventAt() const {
    return streaming() ? streaming()->lastFinalEventAt() : std::nullopt;
}

std::optional<StreamingASRRaceWinner> LLMTranscriptionService::streamingRaceWinner() const {
    return streaming() ? streaming()->raceWinner() : std::nullopt;
}

std::optional<QString> LLMTranscriptionService::preferredInputDeviceUID() const {
    return m_audioRecorder->preferredInputDeviceUID();
}

void LLMTranscriptionService::setPreferredInputDeviceUID(std::optional<QString> uid) {
    m_audioRecorder->setPreferredInputDeviceUID(std::move(uid));
}

std::optional<PreparedAudioInput> LLMTranscriptionService::preparedInput() const {
    return m_audioRecorder->preparedInput();
}

void LLMTranscriptionService::setPreparedInput(std::optional<PreparedAudioInput> input) {
    m_audioRecorder->setPreparedInput(std::move(input));
}

std::shared_ptr<AudioCaptureStopReceipt> LLMTranscriptionService::currentCaptureStopReceipt() const {
    return m_audioRecorder->captureStopReceipt();
}

void LLMTranscriptionService::setStreamingASROption(StreamingASROption option) {
    ASRProviderOption::sharedUserDefaults()->set(StreamingASROption::userDefaultsKey, option.rawValue());
}

void LLMTranscriptionService::setASRProvider(ASRProviderOption option) {
    ASRProviderOption::sharedUserDefaults()->set(ASRProviderOption::userDefaultsKey, option.rawValue());
}

std::optional<RecordingAttemptID> LLMTranscriptionService::pendingStreamingConnectionOwner() const {
    return m_attempts.connections().pendingOwner();
}

std::optional<RecordingAttemptID> LLMTranscriptionService::audioStartRecordOwner() const {
    const auto& record = m_attempts.audioStartRecord();
    return record ? std::optional(record->owner) : std::nullopt;
}

std::optional<RecordingAttemptID> LLMTranscriptionService::preconnectOwner() const {
    return m_attempts.connections().preconnectOwner();
}

std::optional<RecordingAttemptID> LLMTranscriptionService::streamingConfigUpdatesOwner() const {
    const auto& updates = m_attempts.streamingConfigUpdates();
    return updates ? std::optional(updates->owner) : std::nullopt;
}

std::optional<RecordingAttemptID> LLMTranscriptionService::startingBackgroundContextOwner() const {
    const auto& claim = m_attempts.startingBackgroundContext();
    return claim ? std::optional(claim->owner) : std::nullopt;
}

std::shared_ptr<StreamingConfigUpdateBarrier> LLMTranscriptionService::streamingConfigUpdateBarrier() const {
    const auto& updates = m_attempts.streamingConfigUpdates();
    return updates ? updates->barrier : nullptr;
}

// Session resets.

void LLMTranscriptionService::clearSessionAudioState() {
    m_diagnostics.clearAudioFile();
}

void LLMTranscriptionService::discardSessionAudioFile() {
    if (const auto& file = m_diagnostics.lastAudioFile())
        RecordingHistoryManager::shared().deleteAudioFile(file->filename);
    clearSessionAudioState();
}

void LLMTranscriptionService::clearSessionRefineState() {
    m_diagnostics.clearRefinement();
}

// Recorder callbacks and event delivery.

void LLMTranscriptionService::setupAudioRecorderCallbacks() {
    QPointer<LLMTranscriptionService> self(this);
    TranscriptionAudioRecording::Callbacks callbacks;
    callbacks.onAudioLevelUpdate = [self](float level) {
        QMetaObject::invokeMethod(
            self,
            [self, level] {
                if (!self)
                    return;
                self->store(self->m_audioLevel, level, Property::audioLevel);
                if (self->m_onAudioLevelUpdate)
                    self->m_onAudioLevelUpdate(level);
            },
            Qt::QueuedConnection);
    };
    callbacks.onSpectralResidualsUpdate = [self](const std::optional<std::vector<float>>& residuals) {
        if (self && self->m_onSpectralResidualsUpdate)
            self->m_onSpectralResidualsUpdate(residuals);
    };
    callbacks.onSilenceDetected = [self](double duration) {
        if (!self)
            return;
        QMetaObject::invokeMethod(self,
                                  self->makeRecorderEventDelivery(TranscriptionEvent::silence(duration)),
                                  Qt::QueuedConnection);
    };
    callbacks.onVADWindowComplete = [self](bool voiceDetected) {
        if (!self || voiceDetected)
            return;
        QMetaObject::invokeMethod(self, self->makeRecorderEventDelivery(TranscriptionEvent::vadFailed()),
                                  Qt::QueuedConnection);
    };
    m_audioRecorder->setCallbacks(std::move(callbacks));
}

std::function<void()> LLMTranscriptionService::makeRecorderEventDelivery(TranscriptionEvent event) {
    const std::optional<RecordingAttemptID> attemptID = m_attempts.currentAttemptID();
    const qint64 token = m_attempts.sessionToken();
    QPointer<LLMTranscriptionService> self(this);
    return [self, attemptID, token, event] {
        if (!self || self->sessionToken() != token || !self->m_state.isRecording())
            return;
        if (attemptID && self->currentRecordingAttemptID() != attemptID)
            return;
        self->yieldEvent(event);
    };
}

void LLMTranscriptionService::yieldEvent(const TranscriptionEvent& event) {
    if (m_eventContinuation)
        m_eventContinuation->send(event);
}

LLMTranscriptionService::EventStream LLMTranscriptionService::events() {
    auto stream = std::make_shared<CommonKit::AsyncChannel<TranscriptionEvent>>();
    storeAlways(m_eventContinuation, std::optional(stream->sender()), Property::eventContinuation);
    return stream;
}

// Authorisation, guards and cancellation.

bool LLMTranscriptionService::isAuthorized() const {
    return m_audioRecorder->isAuthorized();
}

QCoro::Task<bool> LLMTranscriptionService::requestAuthorization() {
    QPointer<LLMTranscriptionService> self(this);
    const auto recorder = m_audioRecorder;
    setState(TranscriptionState::requestingPermission());
    const bool granted = co_await recorder->requestPermission();
    if (!self)
        co_return granted;
    if (granted) {
        setState(TranscriptionState::ready());
    } else {
        setState(TranscriptionState::failed(microphoneAccessDenied));
        yieldEvent(TranscriptionEvent::error(microphoneAccessDenied));
    }
    co_return granted;
}

QCoro::Task<bool> LLMTranscriptionService::requestAuthorization(RecordingAttemptID attemptID,
                                                                CancellationToken token) {
    if (const auto current = m_attempts.currentAttemptID(); current && *current != attemptID)
        cancelTranscription(*current);
    const qint64 requestToken = m_attempts.advanceSessionToken();
    m_attempts.setCurrentAttemptID(attemptID);
    setState(TranscriptionState::requestingPermission());

    QPointer<LLMTranscriptionService> self(this);
    const auto recorder = m_audioRecorder;
    const bool granted = co_await recorder->requestPermission();
    if (!self || !isCurrentAttempt(attemptID, requestToken) || token.isCancelled())
        co_return false;
    if (granted) {
        setState(TranscriptionState::ready());
        co_return true;
    }
    m_attempts.invalidateCurrent(attemptID);
    m_attempts.releaseNetwork(attemptID);
    setState(TranscriptionState::failed(microphoneAccessDenied));
    yieldEvent(TranscriptionEvent::error(microphoneAccessDenied));
    co_return false;
}

bool LLMTranscriptionService::isCurrentRecordingSession(qint64 token,
                                                        const RecordingAttemptID& attemptID) const {
    return isCurrentAttempt(attemptID, token) && m_state.isRecording();
}

void LLMTranscriptionService::finishCancelledAttemptState() {
    if (streaming()) {
        streaming()->clearReceived();
        streaming()->setEncounteredFatalError(false);
    }
    setPartialText(QString());
    clearActiveStopState();
    setState(TranscriptionState::idle());
    store(m_audioLevel, 0.0f, Property::audioLevel);
    if (m_eventContinuation)
        m_eventContinuation->finish();
}

void LLMTranscriptionService::cancelTranscription(RecordingAttemptID attemptID) {
    if (m_attempts.cancel(attemptID))
        finishCancelledAttemptState();
}

void LLMTranscriptionService::cancelTranscription() {
    if (const auto current = m_attempts.currentAttemptID()) {
        cancelTranscription(*current);
        return;
    }
    m_attempts.cancelAll();
    finishCancelledAttemptState();
}

// Pre-connection.

void LLMTranscriptionService::preconnectStreaming(RecordingAttemptID attemptID) {
    m_attempts.preconnect(std::move(attemptID), streamingProtocolVersion);
}

void LLMTranscriptionService::preconnectStreaming() {
    m_attempts.preconnectForLegacyStart(streamingProtocolVersion);
}

void LLMTranscriptionService::cancelPreconnect() {
    m_attempts.cancelPreconnect();
}

void LLMTranscriptionService::cancelPreconnect(RecordingAttemptID attemptID) {
    m_attempts.cancelPreconnect(attemptID);
}

void LLMTranscriptionService::clearActiveStopState() {
    store(m_activeStopToken, std::optional<qint64>(), Property::activeStopToken);
    store(m_streamingStopWaitPolicy, StreamingStopWaitPolicy::sessionFinished,
          Property::streamingStopWaitPolicy);
}

// Start.

QCoro::Task<> LLMTranscriptionService::startTranscription() {
    co_await startTranscription(m_attempts.takeLegacyPreparedAttemptID(), CaptureConfirmation());
}

QCoro::Task<>
LLMTranscriptionService::startTranscription(std::function<QCoro::Task<>()> onLocalCaptureStarted) {
    const RecordingAttemptID attemptID = m_attempts.takeLegacyPreparedAttemptID();
    CaptureConfirmation confirmation = [callback = std::move(onLocalCaptureStarted)]() -> QCoro::Task<bool> {
        if (callback)
            co_await callback();
        co_return true;
    };
    co_await startTranscription(attemptID, std::move(confirmation));
}

std::shared_ptr<StreamingAttempt>
LLMTranscriptionService::resetForNewAttempt(const RecordingAttemptID& attemptID) {
    m_diagnostics.resetForAttempt();
    setPartialText(QString());
    m_attempts.replaceStreaming(makeStreamingAttempt(attemptID));
    clearActiveStopState();
    m_diagnostics.clearAnnotations();
    return m_attempts.streaming();
}

void LLMTranscriptionService::reportRecordingDurationLimitReached() {
    if (m_onRecordingDurationLimitReached)
        m_onRecordingDurationLimitReached();
}

QCoro::Task<> LLMTranscriptionService::startTranscription(RecordingAttemptID attemptID,
                                                          CaptureConfirmation onLocalCaptureStarted,
                                                          CancellationToken cancel) {
    StreamingStart start(*this, std::move(attemptID), std::move(onLocalCaptureStarted), std::move(cancel));
    co_await start.run();
}

// Mid-session refine configuration.

void LLMTranscriptionService::updateStreamingRefineConfiguration(
    std::optional<StreamingRefineConfig> config,
    std::optional<BackgroundRefinementContext> backgroundContext) {
    if (m_refine.update(std::move(config), std::move(backgroundContext)) && m_state.isRecording())
        m_refine.sendToCurrentAttempt();
}

void LLMTranscriptionService::updateStreamingTranslationLanguage(std::optional<QString> language) {
    std::optional<StreamingRefineConfig> config = m_refine.config();
    if (config)
        config->translationLanguage = std::move(language);
    updateStreamingRefineConfiguration(config, std::nullopt);
}

void LLMTranscriptionService::disableSelectedEditStreamingRefine() {
    m_refine.disableSelectedEdit();
}

void LLMTranscriptionService::discardStreamingRefineResult() {
    setLastStreamingRefineResult(std::nullopt);
}

bool LLMTranscriptionService::canReuseServerRefineResult() const {
    return m_diagnostics.canReuseServerRefineResult();
}

std::optional<QString> LLMTranscriptionService::confirmedASRModelUsed() const {
    return m_diagnostics.confirmedASRModelUsed();
}

// First half.

StopTranscriptionSnapshot LLMTranscriptionService::beginStopTranscription() {
    if (!m_state.isRecording())
        throw TranscriptionError::unknown(QStringLiteral("Not currently recording"));
    StopTranscriptionSnapshot snapshot;
    snapshot.stopRequestedAt = QDateTime::currentDateTimeUtc();
    snapshot.stopRequestedInstant = monotonicNow();
    snapshot.sessionToken = m_attempts.sessionToken();
    snapshot.recordingAttemptID = m_attempts.currentAttemptID();
    const auto& attempt = snapshot.recordingAttemptID;
    m_diagnostics.setLastLogicalActionId(attempt ? std::optional(attempt->description()) : std::nullopt);
    setState(TranscriptionState::processing());
    m_diagnostics.setLastAudioFile(std::nullopt);
    if (attempt)
        m_attempts.connections().cancelPending(*attempt);
    // The commit must not wait for an update still in flight; an invalidated barrier stays as it is.
    if (const auto& updates = m_attempts.streamingConfigUpdates(); updates && updates->owner == attempt)
        updates->barrier->seal();

    const QDateTime captureStopStart = QDateTime::currentDateTimeUtc();
    snapshot.pcmData = RecordingStopDiagnostics::measure(RecordingStopDiagnostics::Phase::captureStop,
                                                         [this] { return m_audioRecorder->stopStreaming(); });
    m_diagnostics.setLastAudioStopDuration(double(captureStopStart.msecsTo(QDateTime::currentDateTimeUtc())) /
                                           1000.0);
    m_diagnostics.setLastRecordingDuration(double(snapshot.pcmData.size()) / bytesPerSecond);
    store(m_activeStopToken, std::optional(snapshot.sessionToken), Property::activeStopToken);
    store(m_streamingStopWaitPolicy, StreamingStopWaitPolicy::sessionFinished,
          Property::streamingStopWaitPolicy);
    const qint64 durationMS = std::llround(m_diagnostics.lastRecordingDuration() * 1000.0);
    snapshot.audioPersistTask = makeStopPersistTask(snapshot.pcmData, durationMS, m_outputMode);
    snapshot.captureStopReceipt = m_audioRecorder->captureStopReceipt();
    return snapshot;
}

StopTranscriptionSnapshot::AudioPersistTask
LLMTranscriptionService::makeStopPersistTask(QByteArray pcmData, qint64 durationMS, std::optional<QString>,
                                             StopAudioPersistence::Saver saveFile,
                                             StopAudioPersistence::Encoder encodeOGG) {
    return StopAudioPersistTask::start(std::move(pcmData), durationMS, std::move(saveFile),
                                       std::move(encodeOGG));
}

// Second half.

QCoro::Task<StopTranscriptionResult>
LLMTranscriptionService::finishStopTranscription(StopTranscriptionSnapshot snapshot,
                                                 CancellationToken token) {
    QPointer<LLMTranscriptionService> self(this);
    if (!token.isCancelled()) {
        try {
            co_return co_await finishOwnedStopTranscription(snapshot, token);
        } catch (const CommonKit::CancelledError&) {
        }
    }
    if (self && snapshot.sessionToken == sessionToken() &&
        snapshot.recordingAttemptID == currentRecordingAttemptID())
        cancelTranscription();
    throw CommonKit::CancelledError();
}

QCoro::Task<StopTranscriptionResult>
LLMTranscriptionService::stopTranscriptionResult(CancellationToken token) {
    co_return co_await finishStopTranscription(beginStopTranscription(), token);
}

QCoro::Task<QString> LLMTranscriptionService::stopTranscription() {
    return stopTranscription(CancellationToken{});
}

QCoro::Task<QString> LLMTranscriptionService::stopTranscription(CancellationToken token) {
    const StopTranscriptionResult result = co_await stopTranscriptionResult(token);
    co_return result.text;
}

void LLMTranscriptionService::preferASRFinalForActiveStop() {
    if (!m_activeStopToken) {
        CommonKit::logWarning(QStringLiteral("preferASRFinalForActiveStop called without an active stop"),
                              asrLogCategory());
        return;
    }
    if (*m_activeStopToken != sessionToken() || !isStreamingSession())
        return;
    m_refine.setActiveBackgroundContext(std::nullopt);
    store(m_streamingStopWaitPolicy, StreamingStopWaitPolicy::asrFinal, Property::streamingStopWaitPolicy);
}

QCoro::Task<StopTranscriptionResult>
LLMTranscriptionService::finishOwnedStopTranscription(StopTranscriptionSnapshot snapshot,
                                                      CancellationToken token) {
    if (snapshot.sessionToken != sessionToken())
        throw TranscriptionError::sessionInvalidated();
    QPointer<LLMTranscriptionService> self(this);
    const qint64 stopToken = snapshot.sessionToken;
    // The attempt is still current, so the latest session is its own. A stop before any capture start
    // has an empty one that nobody else sees.
    std::shared_ptr<StreamingAttempt> session = streaming();
    if (!session)
        session = std::make_shared<StreamingAttempt>(
            snapshot.recordingAttemptID.value_or(RecordingAttemptID()),
            [](StreamingAttempt::Field, const std::function<void()>& write) { write(); });
    // Every way out clears the stop state, but only while this stop is still the active one.
    const auto leave = [self, stopToken] {
        if (self && self->m_activeStopToken == stopToken)
            self->clearActiveStopState();
    };
    try {
        StreamingStop stop(*this, std::move(snapshot), std::move(session), token);
        StopTranscriptionResult result = co_await stop.run();
        leave();
        co_return result;
    } catch (...) {
        leave();
        throw;
    }
}

void LLMTranscriptionService::cleanupStreaming(const std::shared_ptr<StreamingAttempt>& session) {
    m_attempts.discardStreamingConfigUpdates();
    session->setPendingWholeTranscription(std::nullopt);
    session->cancelEventTask();
    StreamingConnections::release(this, session->takeClient());
    session->clearReceived();
}

QString LLMTranscriptionService::streamingErrorIdentifier(const std::optional<StreamingASRError>& error) {
    return error ? StreamingASRClient::errorIdentifier(*error) : QStringLiteral("none");
}

QCoro::Task<> LLMTranscriptionService::applyStopPersistOutput(PersistTask persistTask, qint64 sessionToken) {
    if (!persistTask)
        co_return;
    QPointer<LLMTranscriptionService> self(this);
    const auto output = co_await CommonKit::awaitCompletion(persistTask);
    if (!output || !self || sessionToken != m_attempts.sessionToken())
        co_return;
    m_diagnostics.takeStoredRecording(*output);
}

void LLMTranscriptionService::reportSegmentFinalized(const QString& text) {
    if (m_onSegmentFinalized)
        m_onSegmentFinalized(text);
}

void LLMTranscriptionService::cancelPendingConnection(const RecordingAttemptID& attemptID) {
    m_attempts.connections().cancelPending(attemptID);
}

void LLMTranscriptionService::finishEventStream(const std::optional<TranscriptionEvent>& event) {
    if (!m_eventContinuation)
        return;
    if (event)
        m_eventContinuation->send(*event);
    m_eventContinuation->finish();
}

// Cancellation that hands back the audio.

std::optional<CancelledRecordingAudio> LLMTranscriptionService::cancelTranscriptionReturningAudio() {
    if (const auto current = m_attempts.currentAttemptID())
        return cancelTranscriptionReturningAudio(*current);
    cancelPreconnect();
    return std::nullopt;
}

std::optional<CancelledRecordingAudio>
LLMTranscriptionService::cancelTranscriptionReturningAudio(RecordingAttemptID attemptID) {
    const std::optional<QByteArray> pcm = m_attempts.cancelKeepingCapture(attemptID);
    if (!pcm)
        return std::nullopt;
    finishCancelledAttemptState();
    if (pcm->isEmpty())
        return std::nullopt;
    return CancelledRecordingAudio{*pcm, double(pcm->size()) / bytesPerSecond};
}

void LLMTranscriptionService::discardTranscription(RecordingAttemptID attemptID) {
    cancelTranscription(attemptID);
}

// Whole recordings.

QCoro::Task<TranscriptionResult>
LLMTranscriptionService::transcribe(QByteArray audioData, AudioRecorder::Format audioFormat, double duration,
                                    std::optional<QUuid> clientSessionID, CancellationToken token) {
    return WholeRecordingTranscription::transcribe(*this, std::move(audioData), audioFormat, duration,
                                                   clientSessionID, std::move(token));
}

QCoro::Task<QString> LLMTranscriptionService::transcribeFile(QString path) {
    return WholeRecordingTranscription::transcribeFile(*this, std::move(path), *m_audioRecorder);
}

QCoro::Task<QString> LLMTranscriptionService::transcribeUploadedAudio(QByteArray data, QString mimeType,
                                                                      double duration) {
    return WholeRecordingTranscription::transcribeUploadedAudio(*this, std::move(data), std::move(mimeType),
                                                                duration);
}

QCoro::Task<QString>
LLMTranscriptionService::retryFromAudioFile(QString filename, std::optional<QString> audioFileType,
                                            std::optional<double> duration,
                                            std::optional<StreamingRefineConfig> refineConfig) {
    return WholeRecordingTranscription::retryFromAudioFile(
        *this, std::move(filename), std::move(audioFileType), duration, std::move(refineConfig));
}

AudioRecorder::Format LLMTranscriptionService::savedAudioFormat(const std::optional<QString>& audioFileType,
                                                                const QString& filename) {
    return WholeRecordingTranscription::savedAudioFormat(audioFileType, filename);
}

BatchTranscription LLMTranscriptionService::makeBatchTranscription(const QObject* owner) const {
    return BatchTranscription(m_llmClient,
                              {m_dictionary, m_environmentContext, m_referenceTexts, m_refine.config(),
                               m_asrRefineClient, m_stopTiming.sleep, m_stopTiming.uploadRetryPause},
                              owner);
}

} // namespace TessimarCore
