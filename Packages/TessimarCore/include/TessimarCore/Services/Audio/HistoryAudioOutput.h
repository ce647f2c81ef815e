#pragma once

#include <TessimarCore/Services/Audio/HistoryPlaybackFrameRange.h>
#include <TessimarCore/Services/Audio/WaveAudioFile.h>

#include <functional>
#include <memory>

namespace TessimarCore {

// Where the history player sends a recording: one output per loaded recording, in that recording's
// format. It holds at most one queued segment and plays it from its first frame to its end. All calls
// come from the main thread; `playedOut` is called there too, later, once the segment's last frame has
// been played out (not merely handed over) and never for a segment that stop() cleared.
class HistoryAudioOutput {
public:
    virtual ~HistoryAudioOutput() = default;

    // Queues the segment in place of any other, to begin when play() is called.
    virtual void schedule(std::shared_ptr<WaveAudioFile> file, HistoryPlaybackFrameRange range,
                          std::function<void()> playedOut) = 0;
    // Makes sure the output device is open. Throws PlaybackError when it cannot be.
    virtual void start() = 0;
    // Plays the queued segment, or resumes it where pause() left it.
    virtual void play() = 0;
    // Suspends the output; the segment stays queued.
    virtual void pause() = 0;
    // Silences the output and clears the queued segment.
    virtual void stop() = 0;
};

} // namespace TessimarCore
