#include "ASRLog.h"
#include "StreamingAttempt.h"

#include <CommonAuth/ASRClient.h>
#include <CommonAuth/AuthClient.h>
#include <CommonKit/LogKit.h>
#include <TessimarCore/Models/StreamingASROption.h>
#include <TessimarCore/Services/Streaming/StreamingConfigUpdateBarrier.h>
#include <TessimarCore/Services/Transcription/TranscriptionAttemptRecords.h>

namespace TessimarCore {

TranscriptionAttemptRecords::TranscriptionAttemptRecords(
    QObject* context, std::shared_ptr<TranscriptionAudioRecording> recorder, ClientFactory clientFactory,
    Observer observer)
    : m_context(context)
    , m_recorder(std::move(recorder))
    , m_clientFactory(std::move(clientFactory))
    , m_fields(std::move(observer))
    , m_connections(context, [this](StreamingConnections::Record record, const std::function<void()>& write) {
        m_fields.report(record == StreamingConnections::Record::preconnect
                            ? Field::preconnectRecord
                            : Field::pendingStreamingConnection,
                        write);
    }) {}

TranscriptionAttemptRecords::~TranscriptionAttemptRecords() = default;

// Identity.

qint64 TranscriptionAttemptRecords::advanceSessionToken() {
    m_fields.store(m_sessionToken, m_sessionToken + 1, Field::sessionToken);
    return m_sessionToken;
}

quint64 TranscriptionAttemptRecords::advanceStartGeneration() {
    m_fields.store(m_recordingStartGeneration, m_recordingStartGeneration + 1,
                   Field::recordingStartGeneration);
    return m_recordingStartGeneration;
}

void TranscriptionAttemptRecords::setCurrentAttemptID(std::optional<RecordingAttemptID> attemptID) {
    m_fields.store(m_currentAttemptID, std::move(attemptID), Field::currentRecordingAttemptID);
}

void TranscriptionAttemptRecords::invalidateCurrent(const RecordingAttemptID& attemptID) {
    if (m_currentAttemptID != attemptID)
        return;
    if (m_streamingConfigUpdates && m_streamingConfigUpdates->owner == attemptID)
        discardStreamingConfigUpdates();
    setCurrentAttemptID(std::nullopt);
    advanceStartGeneration();
    advanceSessionToken();
}

RecordingAttemptID TranscriptionAttemptRecords::takeLegacyPreparedAttemptID() {
    const RecordingAttemptID attemptID = m_legacyPreparedAttemptID.value_or(RecordingAttemptID());
    m_fields.store(m_legacyPreparedAttemptID, std::optional<RecordingAttemptID>(),
                   Field::legacyPreparedAttemptID);
    return attemptID;
}

// Records.

void TranscriptionAttemptRecords::setAudioStartRecord(AudioStartRecord record) {
    m_fields.storeAlways(m_audioStartRecord, std::optional(std::move(record)), Field::audioStartRecord);
}

void TranscriptionAttemptRecords::clearAudioStartRecordIfOwned(const RecordingAttemptID& attemptID) {
    if (m_audioStartRecord && m_audioStartRecord->owner == attemptID)
        m_fields.storeAlways(m_audioStartRecord, std::optional<AudioStartRecord>(), Field::audioStartRecord);
}

void TranscriptionAttemptRecords::setStartingBackgroundContext(
    std::optional<StartingBackgroundContext> claim) {
    m_fields.storeAlways(m_startingBackgroundContext, std::move(claim), Field::startingBackgroundContext);
}

void TranscriptionAttemptRecords::updateStartingBackgroundContext(
    const std::optional<BackgroundRefinementContext>& context) {
    if (m_startingBackgroundContext)
        m_fields.report(Field::startingBackgroundContext,
                        [&] { m_startingBackgroundContext->context = context; });
}

std::shared_ptr<StreamingConfigUpdateBarrier>
TranscriptionAttemptRecords::replaceStreamingConfigUpdates(RecordingAttemptID attemptID) {
    if (m_streamingConfigUpdates)
        m_streamingConfigUpdates->barrier->invalidate();
    auto barrier = StreamingConfigUpdateBarrier::make();
    m_fields.storeAlways(m_streamingConfigUpdates,
                         std::optional(StreamingConfigUpdates{std::move(attemptID), barrier}),
                         Field::streamingConfigUpdates);
    return barrier;
}

void TranscriptionAttemptRecords::discardStreamingConfigUpdates() {
    if (!m_streamingConfigUpdates)
        return;
    m_streamingConfigUpdates->barrier->invalidate();
    m_fields.storeAlways(m_streamingConfigUpdates, std::optional<StreamingConfigUpdates>(),
                         Field::streamingConfigUpdates);
}

void TranscriptionAttemptRecords::setStreamingRequestBoundOwner(std::optional<RecordingAttemptID> owner) {
    m_fields.store(m_streamingRequestBoundOwner, std::move(owner), Field::streamingRequestBoundOwner);
}

void TranscriptionAttemptRecords::replaceStreaming(std::shared_ptr<StreamingAttempt> next) {
    if (m_streaming) {
        m_streaming->clearReceived();
        m_streaming->setRaceWinner(std::nullopt);
        m_streaming->setEncounteredFatalError(false);
        m_streaming->setStreaming(false);
        releaseStreaming();
    }
    m_streaming = std::move(next);
}

void TranscriptionAttemptRecords::releaseStreaming() {
    m_streaming->cancelEventTask();
    if (m_streaming->client())
        StreamingConnections::release(m_context, m_streaming->takeClient());
}

// Connections.

TranscriptionStreamingClient::TokenProvider TranscriptionAttemptRecords::makeTokenProvider() {
    CommonAuth::TokenProvider configured = CommonAuth::ASRClient::shared().tokenProvider();
    return [configured]() -> QCoro::Task<QString> {
        if (configured)
            return configured();
        return CommonAuth::AuthClient::shared().getPlatformToken();
    };
}

void TranscriptionAttemptRecords::preconnect(RecordingAttemptID attemptID, int protocolVersion) {
    if (m_legacyPreparedAttemptID && m_legacyPreparedAttemptID == m_connections.preconnectOwner())
        m_fields.store(m_legacyPreparedAttemptID, std::optional<RecordingAttemptID>(),
                       Field::legacyPreparedAttemptID);
    m_connections.cancelPreconnect();
    const std::optional<QUrl> baseURL = StreamingASROption::baseURL();
    if (!baseURL)
        return;
    auto tokenProvider = makeTokenProvider();
    CommonKit::logDebug(QStringLiteral("Streaming pre-connect started: ") +
                            streamingModelLogFields(protocolVersion),
                        asrLogCategory());
    m_connections.preconnect(std::move(attemptID), m_clientFactory(),
                             {*baseURL, protocolVersion, std::move(tokenProvider)});
}

void TranscriptionAttemptRecords::preconnectForLegacyStart(int protocolVersion) {
    const RecordingAttemptID attemptID;
    m_fields.store(m_legacyPreparedAttemptID, std::optional(attemptID), Field::legacyPreparedAttemptID);
    preconnect(attemptID, protocolVersion);
}

void TranscriptionAttemptRecords::cancelPreconnect() {
    if (cancelOwnedPreconnect(std::nullopt))
        CommonKit::logDebug(QStringLiteral("Preconnect cancelled: reason=explicit_cancel"), asrLogCategory());
}

void TranscriptionAttemptRecords::cancelPreconnect(const RecordingAttemptID& attemptID) {
    if (cancelOwnedPreconnect(attemptID))
        CommonKit::logDebug(QStringLiteral("Preconnect cancelled: reason=exact_attempt"), asrLogCategory());
}

bool TranscriptionAttemptRecords::cancelOwnedPreconnect(const std::optional<RecordingAttemptID>& attemptID) {
    const std::optional<RecordingAttemptID> owner = m_connections.cancelPreconnect(attemptID);
    if (!owner)
        return false;
    if (m_legacyPreparedAttemptID == owner)
        m_fields.store(m_legacyPreparedAttemptID, std::optional<RecordingAttemptID>(),
                       Field::legacyPreparedAttemptID);
    return true;
}

// Cancellation.

void TranscriptionAttemptRecords::releaseNetwork(const RecordingAttemptID& attemptID) {
    cancelPreconnect(attemptID);
    m_connections.cancelPending(attemptID);
    if (m_streaming && m_streaming->owner() == attemptID)
        releaseStreaming();
}

void TranscriptionAttemptRecords::cancelAudioStartIfOwned(const RecordingAttemptID& attemptID) {
    if (!m_audioStartRecord || m_audioStartRecord->owner != attemptID)
        return;
    m_audioStartRecord->task.cancel();
    m_recorder->cancelStreaming();
}

bool TranscriptionAttemptRecords::cancel(const RecordingAttemptID& attemptID) {
    if (m_startingBackgroundContext && m_startingBackgroundContext->owner == attemptID)
        setStartingBackgroundContext(std::nullopt);
    if (m_streamingRequestBoundOwner == attemptID)
        setStreamingRequestBoundOwner(std::nullopt);
    if (m_currentAttemptID != attemptID) {
        releaseNetwork(attemptID);
        cancelAudioStartIfOwned(attemptID);
        return false;
    }
    invalidateCurrent(attemptID);
    releaseNetwork(attemptID);
    const bool startOwned = m_audioStartRecord && m_audioStartRecord->owner == attemptID;
    cancelAudioStartIfOwned(attemptID);
    if (!startOwned)
        m_recorder->cancelStreaming();
    return true;
}

void TranscriptionAttemptRecords::cancelAll() {
    setStartingBackgroundContext(std::nullopt);
    advanceStartGeneration();
    cancelPreconnect();
    m_connections.cancelPending();
    if (m_streaming)
        releaseStreaming();
    if (m_audioStartRecord) {
        m_audioStartRecord->task.cancel();
        m_fields.storeAlways(m_audioStartRecord, std::optional<AudioStartRecord>(), Field::audioStartRecord);
    }
    m_recorder->cancelStreaming();
    advanceSessionToken();
}

std::optional<QByteArray>
TranscriptionAttemptRecords::cancelKeepingCapture(const RecordingAttemptID& attemptID) {
    if (m_currentAttemptID != attemptID) {
        releaseNetwork(attemptID);
        cancelAudioStartIfOwned(attemptID);
        return std::nullopt;
    }
    invalidateCurrent(attemptID);
    QByteArray pcm;
    if (m_recorder->isStreaming())
        pcm = m_recorder->stopStreaming();
    else
        m_recorder->cancelStreaming();
    if (m_audioStartRecord && m_audioStartRecord->owner == attemptID)
        m_audioStartRecord->task.cancel();
    releaseNetwork(attemptID);
    return pcm;
}

} // namespace TessimarCore
