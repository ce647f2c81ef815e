#pragma once

namespace OrvoKeyboardHelper {

// The cues that mark a recording's start and stop. The session plays them through this interface; the
// default player is silent until the helper has a sound player of its own.
class SoundFeedback {
public:
    virtual ~SoundFeedback() = default;
    // Whether the start cue may play.
    virtual bool isEnabled() const = 0;
    virtual void playRecordingStartedImmediate() = 0;
    // Plays only while cues are enabled.
    virtual void playRecordingStopped() = 0;
};

} // namespace OrvoKeyboardHelper
