#pragma once

#include <OggOpus/OGGOpusDecodedAudio.h>

#include <QByteArray>

#include <functional>
#include <memory>

namespace TessimarCore {

// Reads the audio track of an MPEG-4 file (".m4a") held in memory, with FFmpeg's MP4 demuxer and its
// decoder for the track (AAC for every file this system writes). Only the MP4 demuxer is tried, so other
// bytes are refused rather than guessed at. The encoder's priming samples, which the file's edit list
// marks, are dropped, so the decoded length is the recorded one. Not thread-safe; distinct instances may
// run on distinct threads.
class AacMp4Decoder {
public:
    // Opens the file and finds its first audio track; `bytes` must stay valid while the decoder lives.
    // Throws Mp4AudioError (unreadable).
    explicit AacMp4Decoder(QByteArray bytes);
    AacMp4Decoder(const AacMp4Decoder&) = delete;
    AacMp4Decoder& operator=(const AacMp4Decoder&) = delete;
    ~AacMp4Decoder();

    // Whether the bytes begin like an MPEG-4 file (a "ftyp" box), so that decoding is worth trying.
    static bool looksLikeMp4(const QByteArray& bytes);

    // The track's playing time as the file states it, in seconds; not a number when it states none.
    double durationSeconds() const;
    int sampleRate() const;
    int channelCount() const;

    // Decodes the whole track into chunks of interleaved float samples, handed to `consume` one by one so
    // that the audio is never held whole; returns the frame count. `maxFrameCount` counts frames at
    // 48 kHz, whatever the track's rate. Throws Mp4AudioError: decodingFailed for a packet that does not
    // decode or a read error, tooLong past the limit; and what `consume` throws.
    qint64 decode(qint64 maxFrameCount,
                  const std::function<void(const OggOpus::OGGOpusDecodedAudio&)>& consume);

private:
    struct Private;
    std::unique_ptr<Private> d;
};

} // namespace TessimarCore
