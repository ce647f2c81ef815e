#include "RecordingSoundPlayer.h"

#include <CommonKit/LogKit.h>

#include <QSoundEffect>

// Q_INIT_RESOURCE declares a function and cannot stand inside a namespace. A static library's resources
// are registered only when asked for.
static void initialiseCueResources() {
    Q_INIT_RESOURCE(SoundFeedbackCues);
}

namespace OrvoKeyboardHelper {

namespace {

const CommonKit::LogCategory category{QStringLiteral("SoundFeedback")};

} // namespace

struct RecordingSoundPlayer::Cue {
    Cue(QString name, QString unavailableMessage)
        : name(std::move(name))
        , unavailableMessage(std::move(unavailableMessage)) {}

    QString name;
    QString unavailableMessage;
    QSoundEffect effect;
    bool failed = false;
};

RecordingSoundPlayer::Cues RecordingSoundPlayer::Cues::bundled() {
    initialiseCueResources();
    return {QUrl(QStringLiteral("qrc:/cues/recording-start.wav")),
            QUrl(QStringLiteral("qrc:/cues/recording-stop.wav"))};
}

RecordingSoundPlayer::RecordingSoundPlayer(Cues cues, std::function<bool()> isEnabled,
                                           std::function<void(QSoundEffect&)> playback)
    : m_start(
          std::make_unique<Cue>(QStringLiteral("start"), QStringLiteral("Recording start sound unavailable")))
    , m_stop(
          std::make_unique<Cue>(QStringLiteral("stop"), QStringLiteral("Recording stop sound unavailable")))
    , m_isEnabled(std::move(isEnabled))
    , m_playback(playback ? std::move(playback) : [](QSoundEffect& effect) { effect.play(); }) {
    for (auto [cue, source] : {std::pair{m_start.get(), cues.start}, std::pair{m_stop.get(), cues.stop}}) {
        Cue* const loading = cue;
        QObject::connect(&loading->effect, &QSoundEffect::statusChanged, &loading->effect, [loading] {
            if (loading->effect.status() != QSoundEffect::Error || loading->failed)
                return;
            loading->failed = true;
            CommonKit::logWarning(QStringLiteral("Failed to load %1 recording cue").arg(loading->name),
                                  category);
        });
        loading->effect.setSource(source);
    }
}

RecordingSoundPlayer::~RecordingSoundPlayer() = default;

bool RecordingSoundPlayer::isEnabled() const {
    return !m_isEnabled || m_isEnabled();
}

bool RecordingSoundPlayer::isLoaded() const {
    const auto settled = [](const Cue& cue) {
        return cue.effect.status() == QSoundEffect::Ready || cue.effect.status() == QSoundEffect::Error;
    };
    return settled(*m_start) && settled(*m_stop);
}

bool RecordingSoundPlayer::isAvailable(bool startCue) const {
    const Cue& cue = startCue ? *m_start : *m_stop;
    return !cue.failed && !cue.effect.source().isEmpty();
}

void RecordingSoundPlayer::playRecordingStartedImmediate() {
    // The caller has checked isEnabled(): the start cue follows the session's own decision.
    play(*m_start);
}

void RecordingSoundPlayer::playRecordingStopped() {
    if (!isEnabled())
        return;
    play(*m_stop);
}

void RecordingSoundPlayer::play(Cue& cue) {
    if (cue.failed || cue.effect.source().isEmpty()) {
        CommonKit::logWarning(cue.unavailableMessage, category);
        return;
    }
    // A cue still loading plays as soon as it is ready.
    m_playback(cue.effect);
    CommonKit::logDebug(QStringLiteral("Recording %1 sound submitted").arg(cue.name), category);
}

} // namespace OrvoKeyboardHelper
