#pragma once

#include <QString>

#include <memory>
#include <span>

namespace TessimarCore {

// Writes mono float audio into an AAC-LC track of an MPEG-4 audio file (".m4a"), with FFmpeg's own AAC
// encoder. Samples are buffered into the encoder's 1024-frame frames; finish() encodes the remainder,
// drains the encoder and writes the index, without which the file is unreadable. The file is created
// owner-only (0600). Not thread-safe; distinct instances may run on distinct threads.
class AacMp4Encoder {
public:
    struct Settings {
        int sampleRate = 48000;
        int bitRate = 64000;
    };

    // Creates the file and writes the container's header. Throws Mp4AudioError (encodingFailed).
    AacMp4Encoder(const QString& path, Settings settings);
    AacMp4Encoder(const AacMp4Encoder&) = delete;
    AacMp4Encoder& operator=(const AacMp4Encoder&) = delete;
    // Closes the file; one that was not finished stays incomplete.
    ~AacMp4Encoder();

    int sampleRate() const;
    // Samples at sampleRate(). Throws Mp4AudioError (encodingFailed).
    void write(std::span<const float> samples);
    // Throws Mp4AudioError (encodingFailed). Nothing may be written afterwards.
    void finish();

private:
    struct Private;
    std::unique_ptr<Private> d;
};

} // namespace TessimarCore
