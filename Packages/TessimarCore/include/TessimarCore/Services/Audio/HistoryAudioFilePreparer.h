#pragma once

#include <CommonKit/CancellationToken.h>
#include <TessimarCore/Services/Audio/PreparedHistoryAudioFile.h>

#include <QString>

#include <memory>

namespace TessimarCore {

// Makes a stored recording playable, off the main thread: a WAV is read in place; an Ogg/Opus recording
// is decoded chunk by chunk into a temporary 16-bit WAV in the private temporary folder, owned by the
// result. No Linux recording is AAC, so ".m4a" is refused. The token is checked before choosing the path,
// before decoding, before every decoded chunk and after the last one.
namespace HistoryAudioFilePreparer {

// 600 s at 48 kHz.
constexpr qint64 oggFrameLimit = 28800000;

// Throws PlaybackError, the decoder's OggOpus::OGGOpusError and CommonKit::CancelledError.
std::shared_ptr<PreparedHistoryAudioFile> preparePlayback(const QString& path, const QString& filename,
                                                          const CommonKit::CancellationToken& token = {});
std::shared_ptr<PreparedHistoryAudioFile> prepareNative(const QString& path);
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
