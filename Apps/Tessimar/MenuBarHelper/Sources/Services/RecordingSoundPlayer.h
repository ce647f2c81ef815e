#pragma once

#include "SoundFeedback.h"

#include <QUrl>

#include <functional>
#include <memory>

class QSoundEffect;

namespace OrvoKeyboardHelper {

// Plays the recording's start and stop cues, two short sounds of our own shipped as resources, through
// the desktop's default output. Both load when the player is made, so the first dictation does not wait;
// a cue that cannot load stays unavailable for the life of the player, with a warning whenever it is due.
// Lives on the main thread.
class RecordingSoundPlayer final : public SoundFeedback {
public:
    struct Cues {
        QUrl start;
        QUrl stop;
        // The shipped ones.
        static Cues bundled();
    };

    // `isEnabled` reads the user's setting afresh on every call; `playback` plays one loaded cue
    // (default: QSoundEffect::play).
    RecordingSoundPlayer(Cues cues, std::function<bool()> isEnabled,
                         std::function<void(QSoundEffect&)> playback = {});
    ~RecordingSoundPlayer() override;

    bool isEnabled() const override;
    void playRecordingStartedImmediate() override;
    void playRecordingStopped() override;

    // Whether both cues finished loading (successfully or not).
    bool isLoaded() const;
    bool isAvailable(bool startCue) const;

private:
    struct Cue;
    void play(Cue& cue);

    std::unique_ptr<Cue> m_start;
    std::unique_ptr<Cue> m_stop;
    std::function<bool()> m_isEnabled;
    std::function<void(QSoundEffect&)> m_playback;
};

} // namespace OrvoKeyboardHelper
