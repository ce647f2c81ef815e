#pragma once

#include "SoundFeedback.h"

#include <QByteArray>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

class QSoundEffect;

namespace OrvoKeyboardHelper {

// Plays the recording's start and stop cues, two short sounds of our own shipped as resources, through
// the desktop's default output as it is when the cue is due. Both load when the player is made, so the first
// dictation does not wait; a cue that cannot load stays unavailable for the life of the player, with a
// warning whenever it is due. Lives on the main thread.
class RecordingSoundPlayer final : public SoundFeedback {
public:
    struct Cues {
        QUrl start;
        QUrl stop;
        // The shipped ones.
        static Cues bundled();
    };

    // `isEnabled` reads the user's setting afresh on every call; `playback` plays one loaded cue
    // (default: QSoundEffect::play); `defaultOutput` names the audio server's default output when a cue is
    // due (default: asked of the process's server connection).
    RecordingSoundPlayer(Cues cues, std::function<bool()> isEnabled,
                         std::function<void(QSoundEffect&)> playback = {},
                         std::function<std::optional<QByteArray>()> defaultOutput = {});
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
    std::function<std::optional<QByteArray>()> m_defaultOutput;
};

} // namespace OrvoKeyboardHelper
