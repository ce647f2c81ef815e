#pragma once

#include <TessimarCore/Services/History/AudioFileInfo.h>

#include <QByteArray>
#include <QCoroTask>
#include <QString>

#include <functional>
#include <optional>

namespace TessimarCore {

// How the audio of a stopped recording is stored: Ogg/Opus when encoding gives bytes, WAV otherwise.
class StopAudioPersistence {
public:
    struct Output {
        QByteArray audioData;
        QString format; // "ogg" or "wav", also the file extension
        std::optional<AudioFileInfo> file;
        // Seconds the save took, failed or not.
        std::optional<double> saveDuration;
    };

    using Encoder = std::function<QByteArray(const QByteArray& pcm)>;
    using Wrapper = std::function<QByteArray(const QByteArray& pcm)>;
    using Saver = std::function<QCoro::Task<std::optional<AudioFileInfo>>(QByteArray audio, qint64 durationMS,
                                                                          QString format)>;

    // Nothing for empty PCM or when neither form gives bytes. An encoder error falls back to WAV; a
    // failed save still returns the bytes and their format, without a file. Never throws.
    static QCoro::Task<std::optional<Output>> persist(QByteArray pcmData, qint64 durationMS,
                                                      Encoder encodeOGG, Wrapper wrapWAV, Saver saveFile);
};

} // namespace TessimarCore
