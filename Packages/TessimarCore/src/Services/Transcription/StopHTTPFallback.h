#pragma once

#include "HTTPRaceTranscriptionOutput.h"

#include <CommonKit/CancellationToken.h>
#include <TessimarCore/Services/Streaming/StreamingASRHTTPRaceResult.h>
#include <TessimarCore/Services/Transcription/StopTranscriptionSnapshot.h>

#include <QByteArray>
#include <QCoroTask>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <exception>
#include <functional>
#include <optional>

namespace TessimarCore {

class TranscriptionAttemptHost;

// The HTTP recognition a stop falls back to: it waits for the stored recording of the stopped capture and
// sends it whole, WAV only when the recording was stored as WAV, Ogg otherwise. Alone it is the attempt's
// recognition and keeps its results on the attempt; in the race it keeps them to itself until the HTTP side
// wins. Main thread only.
class StopHTTPFallback {
public:
    using PersistTask = StopTranscriptionSnapshot::AudioPersistTask;
    using RaceResult = StreamingASRHTTPRaceResult<HTTPRaceTranscriptionOutput>;

    StopHTTPFallback() = delete;

    // The recognition alone. Throws TranscriptionError::transcriptionFailed("No audio data for fallback")
    // without a recording, sessionInvalidated once the attempt went, and the recognition's failure.
    static QCoro::Task<QString> transcribe(TranscriptionAttemptHost& host, QByteArray pcmData,
                                           PersistTask persistTask, qint64 sessionToken,
                                           CommonKit::CancellationToken cancel);
    // The race's side of it; never throws. `ensureNotRejected` is asked once the recording is stored.
    // `host` only while `alive`.
    static QCoro::Task<RaceResult> raceResult(QPointer<QObject> alive, TranscriptionAttemptHost* host,
                                              QByteArray pcmData, PersistTask persistTask,
                                              qint64 sessionToken, std::function<void()> ensureNotRejected,
                                              CommonKit::CancellationToken cancel);

    // Not blank, not an echo of the dictionary prompt, at most 10 words per second.
    static bool isUsableHTTPASRText(const QString& text, double duration,
                                    const std::optional<QStringList>& dictionary);
    static bool isHTTPNoSpeechError(const std::exception_ptr& error);
};

} // namespace TessimarCore
