#pragma once

#include <TessimarCore/Services/History/StopAudioPersistence.h>
#include <TessimarCore/Services/Transcription/StopTranscriptionSnapshot.h>

#include <QByteArray>

namespace TessimarCore {

// The storage of a stopped capture, off the main thread: the PCM is encoded to Ogg/Opus on the CPU pool
// and saved, as WAV when encoding gives nothing.
class StopAudioPersistTask {
public:
    StopAudioPersistTask() = delete;

    // Starts it on the next turn of the application's loop, whatever becomes of the caller; nothing for
    // empty PCM. The default saver is the recording history's, the default encoder the speech encoder.
    static StopTranscriptionSnapshot::AudioPersistTask start(QByteArray pcmData, qint64 durationMS,
                                                             StopAudioPersistence::Saver saveFile,
                                                             StopAudioPersistence::Encoder encodeOGG);
};

} // namespace TessimarCore
