#pragma once

#include <TessimarCore/Services/History/AudioFileInfo.h>

#include <QString>

namespace TessimarCore {

// The stored recording of a dictation, as its history record takes it.
struct TranscriptionAudioAttachment {
    AudioFileInfo file;
    // "audio/" and the format name, e.g. "audio/ogg".
    QString fileType;

    friend bool operator==(const TranscriptionAudioAttachment&,
                           const TranscriptionAudioAttachment&) = default;
};

} // namespace TessimarCore
