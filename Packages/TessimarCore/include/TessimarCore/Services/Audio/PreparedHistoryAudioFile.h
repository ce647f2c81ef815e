#pragma once

#include <TessimarCore/Services/Audio/OwnedTemporaryHistoryAudioFile.h>
#include <TessimarCore/Services/Audio/WaveAudioFile.h>

#include <memory>
#include <optional>

namespace TessimarCore {

// A recording ready for the history player: the WAV file it reads, the frames it may play from frame 0
// and their duration. A decoded recording also owns its temporary file, deleted with the last reference.
struct PreparedHistoryAudioFile {
    std::shared_ptr<WaveAudioFile> audioFile;
    qint64 playableFrameCount = 0;
    double duration = 0;
    std::optional<QString> temporaryPath;
    std::shared_ptr<OwnedTemporaryHistoryAudioFile> temporaryFile;
};

} // namespace TessimarCore
