#include <CommonKit/LogKit.h>
#include <CommonKit/WorkerThread.h>
#include <TessimarCore/Services/Audio/AudioSinkHistoryOutput.h>
#include <TessimarCore/Services/Audio/HistoryAudioFilePreparer.h>
#include <TessimarCore/Services/Audio/HistoryAudioPlaybackController.h>
#include <TessimarCore/Services/Audio/HistoryPlaybackFrameRange.h>
#include <TessimarCore/Services/Audio/PlaybackError.h>
#include <TessimarCore/Services/History/RecordingHistoryManager.h>

#include <QLocale>
#include <QPointer>
#include <QThreadPool>

#include <algorithm>
#include <cmath>

namespace TessimarCore {

namespace {

const CommonKit::LogCategory historyAudioPlaybackControllerLog{QStringLiteral("HistoryPlayback")};
constexpr int timerIntervalMs = 200;

[[noreturn]] void invalidBuffer() {
    throw PlaybackError(PlaybackError::Code::invalidBuffer);
}

QString number(double value) {
    return QString::number(value, 'g', QLocale::FloatingPointShortest);
}

} // namespace

HistoryAudioPlaybackController::Dependencies HistoryAudioPlaybackController::Dependencies::standard() {
    Dependencies dependencies;
    dependencies.locate = [](const QString& filename) {
        return RecordingHistoryManager::shared().audioFileURL(filename);
    };
    dependencies.prepare =
        [](QString path, QString filename,
           CommonKit::CancellationToken token) -> QCoro::Task<std::shared_ptr<PreparedHistoryAudioFile>> {
        co_return co_await CommonKit::onWorkerThread(*QThreadPool::globalInstance(), [path, filename, token] {
            return HistoryAudioFilePreparer::preparePlayback(path, filename, token);
        });
    };
    dependencies.makeOutput = [](const WaveAudioFile& format) -> std::unique_ptr<HistoryAudioOutput> {
        return std::make_unique<AudioSinkHistoryOutput>(format.sampleRate(), format.channelCount());
    };
    dependencies.now = [] { return QDateTime::currentDateTimeUtc(); };
    return dependencies;
}

HistoryAudioPlaybackController& HistoryAudioPlaybackController::shared() {
    static auto* controller = new HistoryAudioPlaybackController(Dependencies::standard());
    return *controller;
}

HistoryAudioPlaybackController::HistoryAudioPlaybackController(Dependencies dependencies, QObject* parent)
    : QObject(parent)
    , m_dependencies(std::move(dependencies)) {
    m_timer.setInterval(timerIntervalMs);
    connect(&m_timer, &QTimer::timeout, this, &HistoryAudioPlaybackController::updateCurrentTime);
}

HistoryAudioPlaybackController::~HistoryAudioPlaybackController() {
    if (m_preparation)
        m_preparation->cancel();
}

QCoro::Task<> HistoryAudioPlaybackController::togglePlayback(QString filename) {
    if (m_state == PlaybackState::playing(filename)) {
        pause();
        co_return;
    }
    if (m_state == PlaybackState::paused(filename)) {
        resume();
        co_return;
    }
    co_await load(std::move(filename), true);
}

QCoro::Task<> HistoryAudioPlaybackController::play(QString filename) {
    co_await load(std::move(filename), true);
}

QCoro::Task<> HistoryAudioPlaybackController::prepare(QString filename) {
    if (m_currentFilename == filename && m_prepared)
        co_return;
    co_await load(std::move(filename), false);
}

QCoro::Task<> HistoryAudioPlaybackController::load(QString filename, bool shouldPlay) {
    stop();
    const qint64 generation = ++m_playbackGeneration;
    m_currentFilename = filename;
    setState(PlaybackState::loading(filename));
    const std::optional<QString> path = m_dependencies.locate(filename);
    if (!path) {
        stop();
        throw PlaybackError(PlaybackError::Code::fileNotFound);
    }
    CommonKit::CancellationSource& preparation = m_preparation.emplace();
    const CommonKit::CancellationToken token = preparation.token();
    QPointer<HistoryAudioPlaybackController> self(this);
    std::exception_ptr failure;
    std::shared_ptr<PreparedHistoryAudioFile> prepared;
    try {
        prepared = co_await m_dependencies.prepare(*path, filename, token);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    if (!failure) {
        // A stop or another load meanwhile: the result goes, with its temporary file.
        if (generation != m_playbackGeneration || m_currentFilename != filename ||
            m_state != PlaybackState::loading(filename))
            co_return;
        m_preparation.reset();
        try {
            start(std::move(prepared), filename, shouldPlay);
            co_return;
        } catch (...) {
            failure = std::current_exception();
        }
    }
    if (generation != m_playbackGeneration)
        co_return;
    m_preparation.reset();
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception& error) {
        CommonKit::logError(QStringLiteral("History audio playback failed: ") +
                                privacySafeErrorDescription(error),
                            historyAudioPlaybackControllerLog);
    } catch (...) {
    }
    stop();
    std::rethrow_exception(failure);
}

void HistoryAudioPlaybackController::start(std::shared_ptr<PreparedHistoryAudioFile> prepared,
                                           const QString& filename, bool shouldPlay) {
    if (!prepared || !prepared->audioFile)
        invalidBuffer();
    m_output = m_dependencies.makeOutput(*prepared->audioFile);
    m_prepared = std::move(prepared);
    m_currentFilename = filename;
    m_duration = m_prepared->duration;
    m_accumulatedTime = 0;
    setCurrentTime(0);
    schedulePlayback(0, shouldPlay);
}

void HistoryAudioPlaybackController::schedulePlayback(double from, bool shouldPlay) {
    if (!m_output || !m_prepared)
        invalidBuffer();
    const qint64 generation = ++m_scheduleGeneration;
    m_output->stop();
    const auto range = HistoryPlaybackFrameRange::make(from, m_prepared->audioFile->sampleRate(),
                                                       m_prepared->playableFrameCount);
    if (!range)
        invalidBuffer();
    m_hasScheduledSegment = true;
    QPointer<HistoryAudioPlaybackController> self(this);
    const QString filename = m_currentFilename.value_or(QString());
    m_output->schedule(m_prepared->audioFile, *range, [self, filename, generation] {
        // Always handled on a later turn, whatever thread or call stack reports it.
        if (self)
            QMetaObject::invokeMethod(
                self.data(),
                [self, filename, generation] {
                    if (self)
                        self->finishIfCurrent(filename, generation);
                },
                Qt::QueuedConnection);
    });
    m_accumulatedTime = from;
    setCurrentTime(from);
    if (shouldPlay) {
        ensureOutputRunning();
        m_startedAt = m_dependencies.now();
        m_output->play();
        startTimer();
        setState(PlaybackState::playing(filename));
    } else {
        m_startedAt.reset();
        stopTimer();
        setState(PlaybackState::paused(filename));
    }
}

void HistoryAudioPlaybackController::ensureOutputRunning() {
    if (!m_output)
        invalidBuffer();
    m_output->start();
}

void HistoryAudioPlaybackController::startTimer() {
    m_timer.start();
}

void HistoryAudioPlaybackController::stopTimer() {
    m_timer.stop();
}

void HistoryAudioPlaybackController::updateCurrentTime() {
    setCurrentTime(positionAt(m_dependencies.now(), false));
}

void HistoryAudioPlaybackController::pause() {
    if (m_state.kind != PlaybackState::Kind::playing)
        return;
    if (m_startedAt)
        m_accumulatedTime += double(m_startedAt->msecsTo(m_dependencies.now())) / 1000.0;
    m_startedAt.reset();
    stopTimer();
    if (m_output)
        m_output->pause();
    updateCurrentTime();
    setState(PlaybackState::paused(m_state.filename));
}

void HistoryAudioPlaybackController::resume() {
    if (m_state.kind != PlaybackState::Kind::paused)
        return;
    const QString filename = m_state.filename;
    if (!m_hasScheduledSegment || m_currentTime >= m_duration) {
        if (!m_prepared)
            invalidBuffer();
        // A recording that played to its end starts again from the beginning.
        schedulePlayback(m_currentTime >= m_duration ? 0 : m_currentTime, true);
        return;
    }
    ensureOutputRunning();
    m_startedAt = m_dependencies.now();
    m_output->play();
    startTimer();
    setState(PlaybackState::playing(filename));
}

void HistoryAudioPlaybackController::seek(double time) {
    if (m_currentFilename)
        seek(*m_currentFilename, time);
}

void HistoryAudioPlaybackController::seek(const QString& filename, double time) {
    if (m_currentFilename != filename || !m_prepared || !m_output)
        return;
    const bool wasPlaying = m_state == PlaybackState::playing(filename);
    const double target = std::clamp(std::isnan(time) ? 0.0 : time, 0.0, m_duration);
    m_accumulatedTime = target;
    setCurrentTime(target);
    m_startedAt.reset();
    if (target < m_duration) {
        schedulePlayback(target, wasPlaying);
        return;
    }
    ++m_scheduleGeneration;
    stopTimer();
    m_output->stop();
    m_hasScheduledSegment = false;
    setState(PlaybackState::paused(filename));
}

void HistoryAudioPlaybackController::finishIfCurrent(const QString& filename, qint64 scheduleGeneration) {
    if (scheduleGeneration != m_scheduleGeneration || m_currentFilename != filename)
        return;
    const double elapsed = displayTime(m_dependencies.now());
    const double tolerance = std::clamp(0.05 * m_duration, 0.35, 1.0);
    const bool premature = m_duration > tolerance && m_duration - tolerance > elapsed;
    stopTimer();
    m_startedAt.reset();
    if (premature) {
        CommonKit::logWarning(QStringLiteral("Premature history playback completion: elapsed=") +
                                  number(elapsed) + QStringLiteral(", duration=") + number(m_duration) +
                                  QStringLiteral(", platform=linux"),
                              historyAudioPlaybackControllerLog);
        m_accumulatedTime = elapsed;
    } else {
        m_accumulatedTime = m_duration;
    }
    setCurrentTime(m_accumulatedTime);
    if (m_output)
        m_output->stop();
    m_hasScheduledSegment = false;
    setState(PlaybackState::paused(filename));
}

void HistoryAudioPlaybackController::stop() {
    ++m_playbackGeneration;
    ++m_scheduleGeneration;
    if (m_preparation) {
        m_preparation->cancel();
        m_preparation.reset();
    }
    stopTimer();
    if (m_output)
        m_output->stop();
    m_output.reset();
    m_prepared.reset();
    m_hasScheduledSegment = false;
    m_startedAt.reset();
    m_accumulatedTime = 0;
    setCurrentTime(0);
    m_duration = 0;
    m_currentFilename.reset();
    setState(PlaybackState::idle());
}

void HistoryAudioPlaybackController::stopIfPlaying(const QString& filename) {
    if (m_currentFilename == filename)
        stop();
}

bool HistoryAudioPlaybackController::isPlaying(const std::optional<QString>& filename) const {
    return filename && m_state == PlaybackState::playing(*filename);
}

bool HistoryAudioPlaybackController::isPaused(const std::optional<QString>& filename) const {
    return filename && m_state == PlaybackState::paused(*filename);
}

bool HistoryAudioPlaybackController::isLoading(const std::optional<QString>& filename) const {
    return filename && m_state == PlaybackState::loading(*filename);
}

bool HistoryAudioPlaybackController::isActive(const std::optional<QString>& filename) const {
    return filename && m_currentFilename == filename;
}

double HistoryAudioPlaybackController::displayTime(const QDateTime& at) const {
    return positionAt(at, true);
}

double HistoryAudioPlaybackController::positionAt(const QDateTime& at, bool onlyWhilePlaying) const {
    double position = m_accumulatedTime;
    if (m_startedAt && (!onlyWhilePlaying || m_state.kind == PlaybackState::Kind::playing))
        position += double(m_startedAt->msecsTo(at)) / 1000.0;
    return std::clamp(position, 0.0, m_duration);
}

void HistoryAudioPlaybackController::setState(PlaybackState state) {
    if (m_state == state)
        return;
    m_state = std::move(state);
    Q_EMIT stateChanged();
}

void HistoryAudioPlaybackController::setCurrentTime(double time) {
    if (m_currentTime == time)
        return;
    m_currentTime = time;
    Q_EMIT currentTimeChanged();
}

QString HistoryAudioPlaybackController::privacySafeErrorDescription(const std::exception& error) {
    const auto* known = dynamic_cast<const CommonKit::Error*>(&error);
    return CommonKit::Error::typeName(typeid(error)) + QStringLiteral(" domain=") +
           (known ? known->errorDomain() : CommonKit::Error::typeName(typeid(error))) +
           QStringLiteral(" code=") + QString::number(known ? known->errorCode() : 0);
}

} // namespace TessimarCore
