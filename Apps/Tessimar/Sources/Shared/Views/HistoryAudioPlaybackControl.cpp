#include <CommonKit/TaskLauncher.h>
#include <Shared/Views/HistoryAudioPlaybackControl.h>
#include <TessimarCore/Models/LocalizedStrings.h>
#include <TessimarCore/Services/Audio/HistoryAudioPlaybackController.h>

#include <algorithm>
#include <cmath>

namespace OrvoKeyboard {

namespace {

QString playbackFailed() {
    return TessimarCore::LocalizedStrings::localized(QStringLiteral("history.playbackFailed"));
}

} // namespace

HistoryAudioPlaybackControl::HistoryAudioPlaybackControl(QObject* parent)
    : HistoryAudioPlaybackControl(
          TessimarCore::HistoryAudioPlaybackController::shared(),
          [] { return QDateTime::currentDateTimeUtc(); }, parent) {}

HistoryAudioPlaybackControl::HistoryAudioPlaybackControl(TessimarCore::HistoryAudioPlaybackController& player,
                                                         Clock now, QObject* parent)
    : QObject(parent)
    , m_player(&player)
    , m_now(std::move(now)) {
    connect(&player, &TessimarCore::HistoryAudioPlaybackController::stateChanged, this,
            &HistoryAudioPlaybackControl::touch);
    connect(&player, &TessimarCore::HistoryAudioPlaybackController::currentTimeChanged, this,
            &HistoryAudioPlaybackControl::touch);
}

void HistoryAudioPlaybackControl::touch() {
    ++m_revision;
    Q_EMIT changed();
}

void HistoryAudioPlaybackControl::setFilename(const QString& filename) {
    if (filename == m_filename)
        return;
    m_filename = filename;
    touch();
}

void HistoryAudioPlaybackControl::setEstimatedDurationText(std::optional<QString> text) {
    if (text == m_estimatedDurationText)
        return;
    m_estimatedDurationText = std::move(text);
    touch();
}

void HistoryAudioPlaybackControl::setEstimatedDurationTextValue(const QString& text) {
    setEstimatedDurationText(text.isEmpty() ? std::nullopt : std::optional(text));
}

void HistoryAudioPlaybackControl::setEstimatedDuration(std::optional<double> seconds) {
    if (seconds == m_estimatedDuration)
        return;
    m_estimatedDuration = seconds;
    touch();
}

void HistoryAudioPlaybackControl::setEstimatedDurationValue(double seconds) {
    setEstimatedDuration(seconds > 0 ? std::optional(seconds) : std::nullopt);
}

bool HistoryAudioPlaybackControl::isActive() const {
    return m_player && m_player->isActive(m_filename);
}

bool HistoryAudioPlaybackControl::isPlaying() const {
    return m_player && m_player->isPlaying(m_filename);
}

bool HistoryAudioPlaybackControl::isLoading() const {
    return m_player && m_player->isLoading(m_filename);
}

double HistoryAudioPlaybackControl::visibleDuration() const {
    if (isActive() && m_player->duration() > 0)
        return m_player->duration();
    if (m_estimatedDuration && *m_estimatedDuration > 0)
        return *m_estimatedDuration;
    return 0;
}

double HistoryAudioPlaybackControl::sliderUpperBound() const {
    return std::max(visibleDuration(), 0.1);
}

double HistoryAudioPlaybackControl::accessibilityStep() const {
    return std::max(1.0, sliderUpperBound() / 20);
}

QString HistoryAudioPlaybackControl::playButtonName() const {
    return TessimarCore::LocalizedStrings::localized(isPlaying() ? QStringLiteral("history.pauseRecording")
                                                                 : QStringLiteral("history.playRecording"));
}

QString HistoryAudioPlaybackControl::scrubberName() const {
    return TessimarCore::LocalizedStrings::localized(QStringLiteral("history.recording"));
}

double HistoryAudioPlaybackControl::displayTime() const {
    return isActive() ? m_player->displayTime(m_now()) : m_scrubTime;
}

double HistoryAudioPlaybackControl::sliderValue(double displayTime) const {
    if (m_isScrubbing)
        return m_scrubTime;
    if (m_pendingSeekTime)
        return *m_pendingSeekTime;
    return isActive() ? displayTime : m_scrubTime;
}

QString HistoryAudioPlaybackControl::timeDisplay(double displayTime) const {
    const double duration = visibleDuration();
    if (duration > 0)
        return formatTime(sliderValue(displayTime)) + QStringLiteral(" / ") + formatTime(duration);
    return m_estimatedDurationText ? QStringLiteral("0:00 / ") + *m_estimatedDurationText
                                   : QStringLiteral("0:00");
}

QString HistoryAudioPlaybackControl::accessibilityValue(double displayTime) const {
    const double upper = sliderUpperBound();
    const double fraction = upper > 0 ? std::clamp(sliderValue(displayTime), 0.0, upper) / upper : 0;
    return QString::number(std::llround(fraction * 100)) + QLatin1Char('%');
}

void HistoryAudioPlaybackControl::setSliderValue(double seconds) {
    const double clamped = std::clamp(seconds, 0.0, sliderUpperBound());
    if (clamped == m_scrubTime)
        return;
    m_scrubTime = clamped;
    touch();
}

QString HistoryAudioPlaybackControl::formatTime(double seconds) {
    // Whole seconds gone by, as the record's duration counts them; a time that is not a number reads as
    // the start.
    const double whole = std::isfinite(seconds) ? std::trunc(std::min(seconds, 1e12)) : 0;
    const qint64 shown = whole > 0 ? qint64(whole) : 0;
    return QStringLiteral("%1:%2").arg(shown / 60).arg(shown % 60, 2, 10, QLatin1Char('0'));
}

void HistoryAudioPlaybackControl::setError(std::optional<QString> message) {
    if (message == m_errorMessage)
        return;
    m_errorMessage = std::move(message);
    touch();
}

void HistoryAudioPlaybackControl::togglePlayback() {
    CommonKit::launch(this, [self = QPointer(this)](CommonKit::CancellationToken) -> QCoro::Task<> {
        if (self)
            co_await self->runToggle();
    });
}

QCoro::Task<> HistoryAudioPlaybackControl::runToggle() {
    setError(std::nullopt);
    if (!m_player)
        co_return;
    const QPointer self(this);
    try {
        co_await m_player->togglePlayback(m_filename);
    } catch (const std::exception&) {
        if (self)
            setError(playbackFailed());
    }
}

void HistoryAudioPlaybackControl::handleScrubbingChanged(bool editing) {
    if (editing) {
        if (visibleDuration() <= 0)
            return;
        if (isActive())
            m_scrubTime = std::clamp(m_player->currentTime(), 0.0, sliderUpperBound());
        m_isScrubbing = true;
        touch();
        return;
    }
    const double target = m_scrubTime;
    m_isScrubbing = false;
    if (canScrub())
        m_pendingSeekTime = target;
    touch();
    if (!canScrub())
        return;
    CommonKit::launch(this, [self = QPointer(this), target](CommonKit::CancellationToken) -> QCoro::Task<> {
        if (self)
            co_await self->seekTo(target);
    });
}

void HistoryAudioPlaybackControl::adjust(bool up, double displayTime) {
    if (!scrubberEnabled())
        return;
    const double step = accessibilityStep();
    handleScrubbingChanged(true);
    const double value = sliderValue(displayTime);
    setSliderValue(up ? std::min(value + step, sliderUpperBound()) : std::max(value - step, 0.0));
    handleScrubbingChanged(false);
}

QCoro::Task<> HistoryAudioPlaybackControl::seekTo(double target) {
    setError(std::nullopt);
    const QPointer self(this);
    if (!isActive()) {
        try {
            co_await m_player->prepare(m_filename);
        } catch (const std::exception&) {
            if (!self)
                co_return;
            m_pendingSeekTime.reset();
            setError(playbackFailed());
            co_return;
        }
        if (!self)
            co_return;
    }
    if (isActive()) {
        try {
            m_player->seek(m_filename, target);
            m_scrubTime = std::clamp(target, 0.0, sliderUpperBound());
        } catch (const std::exception&) {
            setError(playbackFailed());
        }
    }
    m_pendingSeekTime.reset();
    touch();
}

} // namespace OrvoKeyboard
