#include "RecordingSoundPlayer.h"

#include <CommonKit/LogKit.h>
#include <TessimarCore/Services/Audio/PulseAudioConnection.h>

#include <QAudioDevice>
#include <QMediaDevices>
#include <QSoundEffect>
#include <QTimer>

// Q_INIT_RESOURCE declares a function and cannot stand inside a namespace. A static library's resources
// are registered only when asked for.
static void initialiseCueResources() {
    Q_INIT_RESOURCE(SoundFeedbackCues);
}

namespace OrvoKeyboardHelper {

namespace {

const CommonKit::LogCategory recordingSoundPlayerLog{QStringLiteral("SoundFeedback")};

// Short: a cue is due now, and a server that does not answer at once plays nothing anyway.
constexpr std::chrono::milliseconds defaultOutputQueryTimeout{100};
// Each cue lasts well under a second. One the audio server has not played out by then never will: Qt's
// output stream waits for the server to take the rest, feeding it every 20 ms meanwhile, which keeps an idle
// helper awake.
constexpr std::chrono::seconds cuePlayLimit{2};

std::optional<QByteArray> defaultSinkName() {
    const std::optional<TessimarCore::PulseSinkInfo> sink =
        TessimarCore::PulseAudioConnection::shared()->defaultSinkInfo(defaultOutputQueryTimeout);
    return sink ? std::optional(sink->name.toUtf8()) : std::nullopt;
}

// The output device the server names its default, as Qt knows it. Qt's own default follows the server's
// only as it stood at start-up.
QAudioDevice outputNamed(const std::optional<QByteArray>& name) {
    if (name)
        for (const QAudioDevice& device : QMediaDevices::audioOutputs())
            if (device.id() == *name)
                return device;
    return QMediaDevices::defaultAudioOutput();
}

} // namespace

// One cue, loaded for one output device. An effect keeps the device it loaded for (and one made without a
// device plays on the server's first sink, not its default one), so a new default output loads the cue
// again for it.
struct RecordingSoundPlayer::Cue {
    Cue(QString name, QString unavailableMessage, QUrl source)
        : name(std::move(name))
        , unavailableMessage(std::move(unavailableMessage))
        , source(std::move(source)) {
        playLimit.setSingleShot(true);
        playLimit.setInterval(cuePlayLimit);
        QObject::connect(&playLimit, &QTimer::timeout, [this] {
            if (!effect->isPlaying())
                return;
            effect->stop();
            CommonKit::logInfo(QStringLiteral("Recording %1 sound still playing after %2 s: stopped")
                                   .arg(this->name)
                                   .arg(cuePlayLimit.count()),
                               recordingSoundPlayerLog);
        });
        load(QMediaDevices::defaultAudioOutput());
    }

    void load(const QAudioDevice& device) {
        effect = std::make_unique<QSoundEffect>(device);
        QObject::connect(effect.get(), &QSoundEffect::statusChanged, effect.get(), [this] {
            if (effect->status() != QSoundEffect::Error || failed)
                return;
            failed = true;
            CommonKit::logWarning(QStringLiteral("Failed to load %1 recording cue").arg(name),
                                  recordingSoundPlayerLog);
        });
        effect->setSource(source);
    }

    QString name;
    QString unavailableMessage;
    QUrl source;
    std::unique_ptr<QSoundEffect> effect;
    bool failed = false;
    // Ends a showing of the cue that the server never played out, counted from the latest play.
    QTimer playLimit;
};

RecordingSoundPlayer::Cues RecordingSoundPlayer::Cues::bundled() {
    initialiseCueResources();
    return {QUrl(QStringLiteral("qrc:/cues/recording-start.wav")),
            QUrl(QStringLiteral("qrc:/cues/recording-stop.wav"))};
}

RecordingSoundPlayer::RecordingSoundPlayer(Cues cues, std::function<bool()> isEnabled,
                                           std::function<void(QSoundEffect&)> playback,
                                           std::function<std::optional<QByteArray>()> defaultOutput)
    : m_start(std::make_unique<Cue>(QStringLiteral("start"),
                                    QStringLiteral("Recording start sound unavailable"), cues.start))
    , m_stop(std::make_unique<Cue>(QStringLiteral("stop"), QStringLiteral("Recording stop sound unavailable"),
                                   cues.stop))
    , m_isEnabled(std::move(isEnabled))
    , m_playback(playback ? std::move(playback) : [](QSoundEffect& effect) { effect.play(); })
    , m_defaultOutput(defaultOutput ? std::move(defaultOutput) : [] { return defaultSinkName(); }) {}

RecordingSoundPlayer::~RecordingSoundPlayer() = default;

bool RecordingSoundPlayer::isEnabled() const {
    return !m_isEnabled || m_isEnabled();
}

bool RecordingSoundPlayer::isLoaded() const {
    const auto settled = [](const Cue& cue) {
        return cue.effect->status() == QSoundEffect::Ready || cue.effect->status() == QSoundEffect::Error;
    };
    return settled(*m_start) && settled(*m_stop);
}

bool RecordingSoundPlayer::isAvailable(bool startCue) const {
    const Cue& cue = startCue ? *m_start : *m_stop;
    return !cue.failed && !cue.source.isEmpty();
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
    if (cue.failed || cue.source.isEmpty()) {
        CommonKit::logWarning(cue.unavailableMessage, recordingSoundPlayerLog);
        return;
    }
    if (const QAudioDevice output = outputNamed(m_defaultOutput()); output != cue.effect->audioDevice())
        cue.load(output);
    // A cue still loading plays as soon as it is ready.
    m_playback(*cue.effect);
    cue.playLimit.start();
    CommonKit::logDebug(QStringLiteral("Recording %1 sound submitted").arg(cue.name),
                        recordingSoundPlayerLog);
}

} // namespace OrvoKeyboardHelper
