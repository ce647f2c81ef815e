#pragma once

#include <TessimarCore/Errors/StreamingASRError.h>
#include <TessimarCore/Models/RefineResultSource.h>
#include <TessimarCore/Models/StreamingRefineResult.h>
#include <TessimarCore/Services/History/AudioFileInfo.h>
#include <TessimarCore/Services/History/StopAudioPersistence.h>
#include <TessimarCore/Services/Streaming/StreamingASRMetrics.h>
#include <TessimarCore/Services/Transcription/ObservedFields.h>
#include <TessimarCore/Services/Transcription/TranscriptionAudioAttachment.h>

#include <QString>

#include <functional>
#include <optional>

namespace TessimarCore {

class BatchTranscription;
struct HTTPRaceTranscriptionMetadata;

// What the transcription service learnt of its last attempt or request: the stored recording, the
// timings, the server's annotations and refinement, and how the streaming side fared. Every part of an
// attempt writes here; the session reads it when it saves the dictation. A start clears it for the new
// attempt, a whole-recording request clears what it will learn again.
//
// Main thread only. Every write is reported to the observer around it: a comparable value only when it
// changes; the recording, the metrics, the streaming error and the refinement on every write.
class TranscriptionDiagnostics {
public:
    enum class Field {
        lastAudioFile,
        lastRecordingDuration,
        detectedLanguage,
        detectedEmotion,
        lastAudioFileType,
        lastAudioFileSize,
        lastOSSProvider,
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
        lastStreamingRefineResult,
        lastStreamingRefineKind,
        lastRefineResultSource,
        activeStreamingRefineKind,
        lastAudioStopDuration,
        lastAudioSaveDuration,
        lastOSSRequestDuration,
        lastOSSUploadDuration,
        lastOSSTotalDuration,
        lastASRNetworkDuration,
    };
    using Observer = ObservedFields<Field>::Observer;

    explicit TranscriptionDiagnostics(Observer observer);
    TranscriptionDiagnostics(const TranscriptionDiagnostics&) = delete;
    TranscriptionDiagnostics& operator=(const TranscriptionDiagnostics&) = delete;

    // The stored recording.
    const std::optional<AudioFileInfo>& lastAudioFile() const { return m_lastAudioFile; }
    void setLastAudioFile(std::optional<AudioFileInfo> file);
    const std::optional<QString>& lastAudioFileType() const { return m_lastAudioFileType; }
    void setLastAudioFileType(std::optional<QString> type);
    const std::optional<qint64>& lastAudioFileSize() const { return m_lastAudioFileSize; }
    void setLastAudioFileSize(std::optional<qint64> size);
    // The recording, its type ("audio/" and the format name), size and save time as the attempt stored
    // them.
    void takeStoredRecording(const StopAudioPersistence::Output& output);
    void clearAudioFile();
    // Typed "audio/ogg" when no type was recorded.
    std::optional<TranscriptionAudioAttachment> audioAttachment() const;

    // Seconds.
    double lastRecordingDuration() const { return m_lastRecordingDuration; }
    void setLastRecordingDuration(double seconds);
    const std::optional<double>& lastAudioStopDuration() const { return m_lastAudioStopDuration; }
    void setLastAudioStopDuration(std::optional<double> seconds);
    const std::optional<double>& lastAudioSaveDuration() const { return m_lastAudioSaveDuration; }
    void setLastAudioSaveDuration(std::optional<double> seconds);
    const std::optional<double>& lastOSSRequestDuration() const { return m_lastOSSRequestDuration; }
    const std::optional<double>& lastOSSUploadDuration() const { return m_lastOSSUploadDuration; }
    const std::optional<double>& lastOSSTotalDuration() const { return m_lastOSSTotalDuration; }
    const std::optional<double>& lastASRNetworkDuration() const { return m_lastASRNetworkDuration; }
    const std::optional<QString>& lastOSSProvider() const { return m_lastOSSProvider; }

    // The server's annotations.
    const std::optional<QString>& detectedLanguage() const { return m_detectedLanguage; }
    const std::optional<QString>& detectedEmotion() const { return m_detectedEmotion; }

    // The streaming side.
    const std::optional<StreamingASRMetrics>& lastStreamingMetrics() const { return m_lastStreamingMetrics; }
    void setLastStreamingMetrics(std::optional<StreamingASRMetrics> metrics);
    const std::optional<bool>& lastStreamingUsedFallback() const { return m_lastStreamingUsedFallback; }
    void setLastStreamingUsedFallback(std::optional<bool> usedFallback);
    const std::optional<StreamingASRError>& lastStreamingError() const { return m_lastStreamingError; }
    void setLastStreamingError(std::optional<StreamingASRError> error);
    const std::optional<QString>& lastStreamingRecoveryTrigger() const {
        return m_lastStreamingRecoveryTrigger;
    }
    void setLastStreamingRecoveryTrigger(std::optional<QString> trigger);
    const std::optional<bool>& lastStreamingCommitSent() const { return m_lastStreamingCommitSent; }
    void setLastStreamingCommitSent(std::optional<bool> sent);
    const std::optional<QString>& lastLogicalActionId() const { return m_lastLogicalActionId; }
    void setLastLogicalActionId(std::optional<QString> id);
    const std::optional<QString>& lastStreamingEventCode() const { return m_lastStreamingEventCode; }
    void setLastStreamingEventCode(std::optional<QString> code);
    const std::optional<QString>& lastStreamingConnectionSource() const {
        return m_lastStreamingConnectionSource;
    }
    void setLastStreamingConnectionSource(std::optional<QString> source);
    const std::optional<QString>& lastASRModelUsed() const { return m_lastASRModelUsed; }
    void setLastASRModelUsed(std::optional<QString> model);
    // The model the streaming server named for the session when it was ready.
    const std::optional<QString>& lastStreamingServerModel() const { return m_lastStreamingServerModel; }
    void setLastStreamingServerModel(std::optional<QString> model);
    // The recognition model the attempt is known to have used: the HTTP side's after a fallback, the
    // server's after a stream; none before the attempt said which side it used.
    std::optional<QString> confirmedASRModelUsed() const;

    // The server's refinement.
    const std::optional<StreamingRefineResult>& lastStreamingRefineResult() const {
        return m_lastStreamingRefineResult;
    }
    // An absent result also clears its kind and source.
    void setLastStreamingRefineResult(std::optional<StreamingRefineResult> result);
    const std::optional<QString>& lastStreamingRefineKind() const { return m_lastStreamingRefineKind; }
    const std::optional<RefineResultSource>& lastRefineResultSource() const {
        return m_lastRefineResultSource;
    }
    // The stream's refinement, of the kind the running session asked for.
    void takeStreamingRefinement(StreamingRefineResult result);
    // An HTTP request's refinement; its kind and source only when there is one.
    void takeHTTPRefinement(std::optional<StreamingRefineResult> result, std::optional<QString> kind);
    // The refinement kind the running streaming session asked for.
    const std::optional<QString>& activeStreamingRefineKind() const { return m_activeStreamingRefineKind; }
    void setActiveStreamingRefineKind(std::optional<QString> kind);
    // Forgets the refinement and the running session's kind.
    void clearRefinement();
    // The server's refinement may stand in for a refine request of the session's own.
    bool canReuseServerRefineResult() const;

    // Clears everything but the recording for a new attempt; the annotations and the upload route go
    // with `clearAnnotations`, which the start calls once the attempt's streaming session is in place.
    void resetForAttempt();
    void clearAnnotations();
    // A whole recording has no capture stop or save of its own.
    void beginWholeRecording(double seconds);
    void clearTimings();
    // What a whole-recording request will learn again; the audio sent is `mimeType` of `size` bytes.
    void beginRequest(const QString& mimeType, qint64 size);
    // What a request learnt before it ended, failed or not.
    void takeRequestOutcome(const BatchTranscription& request);
    // What the stop's HTTP side learnt when it won the race.
    void takeHTTPRaceMetadata(const HTTPRaceTranscriptionMetadata& metadata);

private:
    const ObservedFields<Field> m_fields;
    std::optional<AudioFileInfo> m_lastAudioFile;
    double m_lastRecordingDuration = 0;
    std::optional<QString> m_detectedLanguage;
    std::optional<QString> m_detectedEmotion;
    std::optional<QString> m_lastAudioFileType;
    std::optional<qint64> m_lastAudioFileSize;
    std::optional<QString> m_lastOSSProvider;
    std::optional<StreamingASRMetrics> m_lastStreamingMetrics;
    std::optional<bool> m_lastStreamingUsedFallback;
    std::optional<StreamingASRError> m_lastStreamingError;
    std::optional<QString> m_lastStreamingRecoveryTrigger;
    std::optional<bool> m_lastStreamingCommitSent;
    std::optional<QString> m_lastLogicalActionId;
    std::optional<QString> m_lastStreamingEventCode;
    std::optional<QString> m_lastStreamingConnectionSource;
    std::optional<QString> m_lastASRModelUsed;
    std::optional<QString> m_lastStreamingServerModel;
    std::optional<StreamingRefineResult> m_lastStreamingRefineResult;
    std::optional<QString> m_lastStreamingRefineKind;
    std::optional<RefineResultSource> m_lastRefineResultSource;
    std::optional<QString> m_activeStreamingRefineKind;
    std::optional<double> m_lastAudioStopDuration;
    std::optional<double> m_lastAudioSaveDuration;
    std::optional<double> m_lastOSSRequestDuration;
    std::optional<double> m_lastOSSUploadDuration;
    std::optional<double> m_lastOSSTotalDuration;
    std::optional<double> m_lastASRNetworkDuration;
};

} // namespace TessimarCore
