#include "HTTPRaceTranscriptionMetadata.h"

#include <TessimarCore/Services/Transcription/BatchTranscription.h>
#include <TessimarCore/Services/Transcription/TranscriptionDiagnostics.h>

namespace TessimarCore {

TranscriptionDiagnostics::TranscriptionDiagnostics(Observer observer)
    : m_fields(std::move(observer)) {}

// The stored recording.

void TranscriptionDiagnostics::setLastAudioFile(std::optional<AudioFileInfo> file) {
    m_fields.storeAlways(m_lastAudioFile, std::move(file), Field::lastAudioFile);
}

void TranscriptionDiagnostics::setLastAudioFileType(std::optional<QString> type) {
    m_fields.store(m_lastAudioFileType, std::move(type), Field::lastAudioFileType);
}

void TranscriptionDiagnostics::setLastAudioFileSize(std::optional<qint64> size) {
    m_fields.store(m_lastAudioFileSize, size, Field::lastAudioFileSize);
}

void TranscriptionDiagnostics::takeStoredRecording(const StopAudioPersistence::Output& output) {
    setLastAudioFile(output.file);
    setLastAudioFileType(QStringLiteral("audio/") + output.format);
    setLastAudioFileSize(output.audioData.size());
    setLastAudioSaveDuration(output.saveDuration);
}

void TranscriptionDiagnostics::clearAudioFile() {
    setLastAudioFile(std::nullopt);
    setLastAudioFileType(std::nullopt);
    setLastAudioFileSize(std::nullopt);
}

std::optional<TranscriptionAudioAttachment> TranscriptionDiagnostics::audioAttachment() const {
    if (!m_lastAudioFile)
        return std::nullopt;
    return TranscriptionAudioAttachment{*m_lastAudioFile,
                                        m_lastAudioFileType.value_or(QStringLiteral("audio/ogg"))};
}

// Timings.

void TranscriptionDiagnostics::setLastRecordingDuration(double seconds) {
    m_fields.store(m_lastRecordingDuration, seconds, Field::lastRecordingDuration);
}

void TranscriptionDiagnostics::setLastAudioStopDuration(std::optional<double> seconds) {
    m_fields.store(m_lastAudioStopDuration, seconds, Field::lastAudioStopDuration);
}

void TranscriptionDiagnostics::setLastAudioSaveDuration(std::optional<double> seconds) {
    m_fields.store(m_lastAudioSaveDuration, seconds, Field::lastAudioSaveDuration);
}

// The streaming side.

void TranscriptionDiagnostics::setLastStreamingMetrics(std::optional<StreamingASRMetrics> metrics) {
    m_fields.storeAlways(m_lastStreamingMetrics, std::move(metrics), Field::lastStreamingMetrics);
}

void TranscriptionDiagnostics::setLastStreamingUsedFallback(std::optional<bool> usedFallback) {
    m_fields.store(m_lastStreamingUsedFallback, usedFallback, Field::lastStreamingUsedFallback);
}

void TranscriptionDiagnostics::setLastStreamingError(std::optional<StreamingASRError> error) {
    m_fields.storeAlways(m_lastStreamingError, std::move(error), Field::lastStreamingError);
}

void TranscriptionDiagnostics::setLastStreamingRecoveryTrigger(std::optional<QString> trigger) {
    m_fields.store(m_lastStreamingRecoveryTrigger, std::move(trigger), Field::lastStreamingRecoveryTrigger);
}

void TranscriptionDiagnostics::setLastStreamingCommitSent(std::optional<bool> sent) {
    m_fields.store(m_lastStreamingCommitSent, sent, Field::lastStreamingCommitSent);
}

void TranscriptionDiagnostics::setLastLogicalActionId(std::optional<QString> id) {
    m_fields.store(m_lastLogicalActionId, std::move(id), Field::lastLogicalActionId);
}

void TranscriptionDiagnostics::setLastStreamingEventCode(std::optional<QString> code) {
    m_fields.store(m_lastStreamingEventCode, std::move(code), Field::lastStreamingEventCode);
}

void TranscriptionDiagnostics::setLastStreamingConnectionSource(std::optional<QString> source) {
    m_fields.store(m_lastStreamingConnectionSource, std::move(source), Field::lastStreamingConnectionSource);
}

void TranscriptionDiagnostics::setLastASRModelUsed(std::optional<QString> model) {
    m_fields.store(m_lastASRModelUsed, std::move(model), Field::lastASRModelUsed);
}

void TranscriptionDiagnostics::setLastStreamingServerModel(std::optional<QString> model) {
    m_fields.store(m_lastStreamingServerModel, std::move(model), Field::lastStreamingServerModel);
}

std::optional<QString> TranscriptionDiagnostics::confirmedASRModelUsed() const {
    if (!m_lastASRModelUsed || !m_lastStreamingUsedFallback)
        return std::nullopt;
    const std::optional<QString> candidate =
        *m_lastStreamingUsedFallback ? m_lastASRModelUsed : m_lastStreamingServerModel;
    if (!candidate || candidate->trimmed().isEmpty())
        return std::nullopt;
    return candidate->trimmed();
}

// The server's refinement.

void TranscriptionDiagnostics::setLastStreamingRefineResult(std::optional<StreamingRefineResult> result) {
    const bool cleared = !result;
    m_fields.storeAlways(m_lastStreamingRefineResult, std::move(result), Field::lastStreamingRefineResult);
    if (cleared) {
        m_fields.store(m_lastStreamingRefineKind, std::optional<QString>(), Field::lastStreamingRefineKind);
        m_fields.store(m_lastRefineResultSource, std::optional<RefineResultSource>(),
                       Field::lastRefineResultSource);
    }
}

void TranscriptionDiagnostics::takeStreamingRefinement(StreamingRefineResult result) {
    setLastStreamingRefineResult(std::move(result));
    m_fields.store(m_lastStreamingRefineKind, m_activeStreamingRefineKind, Field::lastStreamingRefineKind);
    m_fields.store(m_lastRefineResultSource, std::optional<RefineResultSource>(RefineResultSource::streaming),
                   Field::lastRefineResultSource);
}

void TranscriptionDiagnostics::takeHTTPRefinement(std::optional<StreamingRefineResult> result,
                                                  std::optional<QString> kind) {
    const bool refined = result.has_value();
    m_fields.storeAlways(m_lastStreamingRefineResult, std::move(result), Field::lastStreamingRefineResult);
    if (!refined)
        return;
    m_fields.store(m_lastStreamingRefineKind, std::move(kind), Field::lastStreamingRefineKind);
    m_fields.store(m_lastRefineResultSource,
                   std::optional<RefineResultSource>(RefineResultSource::httpFallback),
                   Field::lastRefineResultSource);
}

void TranscriptionDiagnostics::setActiveStreamingRefineKind(std::optional<QString> kind) {
    m_fields.store(m_activeStreamingRefineKind, std::move(kind), Field::activeStreamingRefineKind);
}

void TranscriptionDiagnostics::clearRefinement() {
    setLastStreamingRefineResult(std::nullopt);
    setActiveStreamingRefineKind(std::nullopt);
}

bool TranscriptionDiagnostics::canReuseServerRefineResult() const {
    if (!m_lastRefineResultSource)
        return false;
    if (*m_lastRefineResultSource == RefineResultSource::httpFallback)
        return true;
    return m_lastStreamingUsedFallback && !*m_lastStreamingUsedFallback;
}

// Resets.

void TranscriptionDiagnostics::resetForAttempt() {
    setLastRecordingDuration(0.0);
    setLastAudioStopDuration(std::nullopt);
    setLastAudioSaveDuration(std::nullopt);
    m_fields.store(m_lastOSSRequestDuration, std::optional<double>(), Field::lastOSSRequestDuration);
    m_fields.store(m_lastOSSUploadDuration, std::optional<double>(), Field::lastOSSUploadDuration);
    m_fields.store(m_lastOSSTotalDuration, std::optional<double>(), Field::lastOSSTotalDuration);
    m_fields.store(m_lastASRNetworkDuration, std::optional<double>(), Field::lastASRNetworkDuration);
    setLastStreamingMetrics(std::nullopt);
    setLastStreamingUsedFallback(std::nullopt);
    setLastStreamingError(std::nullopt);
    setLastStreamingRecoveryTrigger(std::nullopt);
    setLastStreamingCommitSent(std::nullopt);
    setLastLogicalActionId(std::nullopt);
    setLastStreamingEventCode(std::nullopt);
    setLastStreamingConnectionSource(std::nullopt);
    setLastASRModelUsed(std::nullopt);
    setLastStreamingServerModel(std::nullopt);
    clearRefinement();
}

void TranscriptionDiagnostics::clearAnnotations() {
    m_fields.store(m_detectedLanguage, std::optional<QString>(), Field::detectedLanguage);
    m_fields.store(m_detectedEmotion, std::optional<QString>(), Field::detectedEmotion);
    m_fields.store(m_lastOSSProvider, std::optional<QString>(), Field::lastOSSProvider);
}

void TranscriptionDiagnostics::beginWholeRecording(double seconds) {
    setLastRecordingDuration(seconds);
    setLastAudioStopDuration(std::nullopt);
    setLastAudioSaveDuration(std::nullopt);
}

void TranscriptionDiagnostics::clearTimings() {
    setLastAudioStopDuration(std::nullopt);
    setLastAudioSaveDuration(std::nullopt);
    m_fields.store(m_lastOSSRequestDuration, std::optional<double>(), Field::lastOSSRequestDuration);
    m_fields.store(m_lastOSSUploadDuration, std::optional<double>(), Field::lastOSSUploadDuration);
    m_fields.store(m_lastOSSTotalDuration, std::optional<double>(), Field::lastOSSTotalDuration);
    m_fields.store(m_lastASRNetworkDuration, std::optional<double>(), Field::lastASRNetworkDuration);
}

void TranscriptionDiagnostics::beginRequest(const QString& mimeType, qint64 size) {
    clearAnnotations();
    setLastStreamingRefineResult(std::nullopt);
    m_fields.store(m_lastOSSRequestDuration, std::optional<double>(), Field::lastOSSRequestDuration);
    m_fields.store(m_lastOSSUploadDuration, std::optional<double>(), Field::lastOSSUploadDuration);
    m_fields.store(m_lastOSSTotalDuration, std::optional<double>(), Field::lastOSSTotalDuration);
    m_fields.store(m_lastASRNetworkDuration, std::optional<double>(), Field::lastASRNetworkDuration);
    setLastAudioFileType(mimeType);
    setLastAudioFileSize(size);
}

// What was learnt.

void TranscriptionDiagnostics::takeRequestOutcome(const BatchTranscription& request) {
    if (const auto& upload = request.upload()) {
        m_fields.store(m_lastOSSProvider, std::optional(upload->route), Field::lastOSSProvider);
        m_fields.store(m_lastOSSRequestDuration, upload->requestDuration, Field::lastOSSRequestDuration);
        m_fields.store(m_lastOSSUploadDuration, upload->uploadDuration, Field::lastOSSUploadDuration);
        m_fields.store(m_lastOSSTotalDuration, upload->totalDuration, Field::lastOSSTotalDuration);
    }
    if (const auto network = request.networkDuration())
        m_fields.store(m_lastASRNetworkDuration, network, Field::lastASRNetworkDuration);
    if (const auto& annotation = request.annotation()) {
        m_fields.store(m_detectedLanguage, annotation->language, Field::detectedLanguage);
        m_fields.store(m_detectedEmotion, annotation->emotion, Field::detectedEmotion);
    }
    if (const auto& refinement = request.refinement())
        takeHTTPRefinement(refinement->result, refinement->kind);
}

void TranscriptionDiagnostics::takeHTTPRaceMetadata(const HTTPRaceTranscriptionMetadata& metadata) {
    m_fields.store(m_detectedLanguage, metadata.detectedLanguage, Field::detectedLanguage);
    m_fields.store(m_detectedEmotion, metadata.detectedEmotion, Field::detectedEmotion);
    m_fields.store(m_lastOSSRequestDuration, metadata.ossRequestDuration, Field::lastOSSRequestDuration);
    m_fields.store(m_lastOSSUploadDuration, metadata.ossUploadDuration, Field::lastOSSUploadDuration);
    m_fields.store(m_lastOSSTotalDuration, metadata.ossTotalDuration, Field::lastOSSTotalDuration);
    m_fields.store(m_lastOSSProvider, metadata.ossProvider, Field::lastOSSProvider);
    m_fields.store(m_lastASRNetworkDuration, metadata.asrNetworkDuration, Field::lastASRNetworkDuration);
    setLastAudioFileType(metadata.audioFileType);
    setLastAudioFileSize(metadata.audioFileSize);
}

} // namespace TessimarCore
