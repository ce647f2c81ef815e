#include <TessimarCore/Services/History/StopAudioPersistence.h>

#include <QElapsedTimer>

namespace TessimarCore {

QCoro::Task<std::optional<StopAudioPersistence::Output>>
StopAudioPersistence::persist(QByteArray pcmData, qint64 durationMS, Encoder encodeOGG, Wrapper wrapWAV,
                              Saver saveFile) {
    if (pcmData.isEmpty())
        co_return std::nullopt;
    Output output;
    try {
        output.audioData = encodeOGG(pcmData);
    } catch (...) {
        output.audioData.clear(); // the WAV form takes over
    }
    if (!output.audioData.isEmpty()) {
        output.format = QStringLiteral("ogg");
    } else {
        output.audioData = wrapWAV(pcmData);
        if (output.audioData.isEmpty())
            co_return std::nullopt;
        output.format = QStringLiteral("wav");
    }
    QElapsedTimer saving;
    saving.start();
    try {
        output.file = co_await saveFile(output.audioData, durationMS, output.format);
    } catch (...) {
        output.file.reset(); // the caller keeps the audio; the record gets no file
    }
    output.saveDuration = double(saving.nsecsElapsed()) / 1e9;
    co_return output;
}

} // namespace TessimarCore
