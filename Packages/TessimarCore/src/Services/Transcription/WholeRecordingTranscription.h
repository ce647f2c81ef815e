#pragma once

#include <CommonKit/CancellationToken.h>
#include <TessimarCore/Services/Audio/AudioRecorder.h>
#include <TessimarCore/Services/Streaming/StreamingRefineConfig.h>
#include <TessimarCore/Services/Transcription/TranscriptionResult.h>

#include <QByteArray>
#include <QCoroTask>
#include <QString>
#include <QUuid>

#include <optional>

namespace TessimarCore {

class TranscriptionAttemptHost;
class TranscriptionAudioRecording;

// Transcription of a whole recording for the service that holds it: a recording handed over, a file, a
// recording of the history transcribed again, or the stop's HTTP fallback alone. Each request is sent with
// the service's prompt inputs and refine configuration, and what it learnt becomes the service's last
// result, failed or not; its first step clears what it will learn again.
//
// Main thread only. A request whose service is destroyed meanwhile gives up at its next step with
// TranscriptionError::sessionInvalidated.
class WholeRecordingTranscription {
public:
    WholeRecordingTranscription() = delete;

    // The bare request.
    static QCoro::Task<QString> request(TranscriptionAttemptHost& host, QByteArray audioData,
                                        AudioRecorder::Format format, double duration,
                                        std::optional<QUuid> clientSessionID,
                                        CommonKit::CancellationToken cancel);
    // A recording handed over: its own duration, no capture stop or save; the result carries what was
    // learnt.
    static QCoro::Task<TranscriptionResult> transcribe(TranscriptionAttemptHost& host, QByteArray audioData,
                                                       AudioRecorder::Format format, double duration,
                                                       std::optional<QUuid> clientSessionID,
                                                       CommonKit::CancellationToken cancel);
    // A file sent with the recorder's format and duration, whatever it holds, without refinement; the
    // state follows it. The recorder is read before the request suspends.
    static QCoro::Task<QString> transcribeFile(TranscriptionAttemptHost& host, QString path,
                                               const TranscriptionAudioRecording& recorder);
    // Audio of the caller's type sent to the language model alone, without a prompt; the state follows
    // it. The annotations of an earlier request stay unless the model names new ones.
    static QCoro::Task<QString> transcribeUploadedAudio(TranscriptionAttemptHost& host, QByteArray data,
                                                        QString mimeType, double duration);
    // A recording of the history, with `refineConfig`; the state and the event stream follow it. Throws
    // TranscriptionError::unknown("Recording file not found") when history is off or the file is
    // unreadable.
    static QCoro::Task<QString> retryFromAudioFile(TranscriptionAttemptHost& host, QString filename,
                                                   std::optional<QString> audioFileType,
                                                   std::optional<double> duration,
                                                   std::optional<StreamingRefineConfig> refineConfig);

    // The stored type first, then the file name's extension; Ogg when neither names a format.
    static AudioRecorder::Format savedAudioFormat(const std::optional<QString>& audioFileType,
                                                  const QString& filename);
};

} // namespace TessimarCore
