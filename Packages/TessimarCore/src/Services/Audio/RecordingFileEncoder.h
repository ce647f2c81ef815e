#pragma once

#include <QByteArray>

#include <vector>

namespace TessimarCore {

// Turns a recording's 16 kHz mono 16-bit PCM into the file formats the recorder writes.
class RecordingFileEncoder {
public:
    // The samples as floats in -1…1.
    static std::vector<float> floatSamples(const QByteArray& pcm);
    // The PCM behind a 44-byte WAV header.
    static QByteArray wav(const QByteArray& pcm);
    // An Ogg Opus file with the speech settings.
    static QByteArray ogg(const QByteArray& pcm);
    // An MPEG-4 file with one AAC-LC track at 48 kHz, mono, 64 kbit/s, made through two scratch files in
    // the private temporary folder that are gone when it returns. Throws AudioRecorderError
    // (recordingFailed), for no audio among other causes.
    static QByteArray m4a(const QByteArray& pcm);
};

} // namespace TessimarCore
