#pragma once

#include <TessimarCore/Services/Audio/AudioRecorder.h>

namespace TessimarCore {

// The file path records through the same capture as streaming and keeps the audio until stop(), which
// writes the file in the recorder's format into the private temporary folder, reads it back and
// deletes it.
struct AudioRecorder::FileRecording {
    bool paused = false;
};

} // namespace TessimarCore
