#pragma once

#include <CommonKit/CancellationToken.h>
#include <TessimarCore/Services/Audio/PreparedHistoryAudioFile.h>

#include <QString>

#include <memory>

namespace TessimarCore {

// Makes a stored recording playable, off the main thread: a WAV is read in place; an Ogg/Opus recording,
// and an AAC one in an MPEG-4 file, is decoded chunk by chunk into a temporary 16-bit WAV in the private
// temporary folder, owned by the result. Every name but ".ogg" takes the native reader, which tells WAV
// from MPEG-4 by the content, as the platform's own reader would. The token is checked before choosing
// the path, before decoding, before every decoded chunk and after the last one.
namespace HistoryAudioFilePreparer {

// 600 s at 48 kHz; an MPEG-4 recording may be as long as that at its own rate.
constexpr qint64 oggFrameLimit = 28800000;

// Throws PlaybackError, the decoder's OggOpus::OGGOpusError and CommonKit::CancelledError.
std::shared_ptr<PreparedHistoryAudioFile> preparePlayback(const QString& path, const QString& filename,
                                                          const CommonKit::CancellationToken& token = {});
// A WAV in place, or an MPEG-4 file decoded into `temporaryDirectory`. Throws PlaybackError:
// fileAccessFailed for a file that is neither or cannot be read or decoded, invalidBuffer for one without
// frames or with too many.
std::shared_ptr<PreparedHistoryAudioFile> prepareNative(const QString& path,
                                                        const QString& temporaryDirectory,
                                                        const CommonKit::CancellationToken& token = {});
std::shared_ptr<PreparedHistoryAudioFile> prepareMp4Audio(const QString& path,
                                                          const QString& temporaryDirectory,
                                                          qint64 maxFrameCount,
                                                          const CommonKit::CancellationToken& token = {});
std::shared_ptr<PreparedHistoryAudioFile> prepareOggOpus(const QString& path,
                                                         const QString& temporaryDirectory,
                                                         qint64 maxFrameCount,
                                                         const CommonKit::CancellationToken& token = {});
// No audio service of this platform reads Ogg files in place: every Ogg recording is decoded.
constexpr bool systemRecognizesOggFiles() {
    return false;
}

} // namespace HistoryAudioFilePreparer

} // namespace TessimarCore
