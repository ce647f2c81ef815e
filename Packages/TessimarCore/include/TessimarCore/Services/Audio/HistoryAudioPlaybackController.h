#pragma once

#include <CommonKit/CancellationToken.h>
#include <TessimarCore/Services/Audio/HistoryAudioOutput.h>
#include <TessimarCore/Services/Audio/PlaybackState.h>
#include <TessimarCore/Services/Audio/PreparedHistoryAudioFile.h>

#include <QCoroTask>
#include <QDateTime>
#include <QObject>
#include <QTimer>

#include <exception>
#include <functional>
#include <memory>
#include <optional>

namespace TessimarCore {

// The main program's one player of the recordings kept with history records: at most one at a time, from
// any position. It prepares a recording on the thread pool, keeps the position on the wall clock, tells a
// premature end from a normal one, and drops late results and completions of superseded work by two
// generation counters. Main thread only.
class HistoryAudioPlaybackController : public QObject {
    Q_OBJECT

public:
    struct Dependencies {
        // The stored recording's path; nothing when the store has no such file.
        std::function<std::optional<QString>(const QString& filename)> locate;
        // Runs the preparation off the main thread, checking the token; throws its errors.
        std::function<QCoro::Task<std::shared_ptr<PreparedHistoryAudioFile>>(QString path, QString filename,
                                                                             CommonKit::CancellationToken)>
            prepare;
        // A new output in the prepared file's format.
        std::function<std::unique_ptr<HistoryAudioOutput>(const WaveAudioFile& format)> makeOutput;
        std::function<QDateTime()> now;

        // The recordings folder, the thread pool, the default audio output and the system clock.
        static Dependencies standard();
    };

    static HistoryAudioPlaybackController& shared();

    explicit HistoryAudioPlaybackController(Dependencies dependencies, QObject* parent = nullptr);
    ~HistoryAudioPlaybackController() override;

    PlaybackState state() const { return m_state; }
    std::optional<QString> currentFilename() const { return m_currentFilename; }
    double currentTime() const { return m_currentTime; }
    double duration() const { return m_duration; }

    // Pauses the recording when it plays, resumes it when paused, loads and plays it otherwise.
    // Throws PlaybackError, the preparation's errors and the output's.
    QCoro::Task<> togglePlayback(QString filename);
    // Loads and plays from the start, even a paused recording.
    QCoro::Task<> play(QString filename);
    // Loads without playing, unless the recording is already prepared.
    QCoro::Task<> prepare(QString filename);
    void pause();
    void resume();
    void seek(double time);
    void seek(const QString& filename, double time);
    // Back to idle, whatever is going on; the temporary file of a decoded recording goes.
    void stop();
    // Stops when the recording is the current one (loading, playing or paused): before deleting it.
    void stopIfPlaying(const QString& filename);

    bool isPlaying(const std::optional<QString>& filename) const;
    bool isPaused(const std::optional<QString>& filename) const;
    bool isLoading(const std::optional<QString>& filename) const;
    bool isActive(const std::optional<QString>& filename) const;
    // The position at `at`, from the accumulated time and the running stretch while playing.
    double displayTime(const QDateTime& at) const;

    // An error's type, domain and code: no file name, path or message.
    static QString privacySafeErrorDescription(const std::exception& error);

Q_SIGNALS:
    void stateChanged();
    void currentTimeChanged();

private:
    QCoro::Task<> load(QString filename, bool shouldPlay);
    void start(std::shared_ptr<PreparedHistoryAudioFile> prepared, const QString& filename, bool shouldPlay);
    void schedulePlayback(double from, bool shouldPlay);
    void ensureOutputRunning();
    void startTimer();
    void stopTimer();
    void updateCurrentTime();
    void finishIfCurrent(const QString& filename, qint64 scheduleGeneration);
    void setState(PlaybackState state);
    void setCurrentTime(double time);
    double positionAt(const QDateTime& at, bool onlyWhilePlaying) const;

    Dependencies m_dependencies;
    PlaybackState m_state;
    std::optional<QString> m_currentFilename;
    double m_currentTime = 0;
    double m_duration = 0;
    std::unique_ptr<HistoryAudioOutput> m_output;
    std::shared_ptr<PreparedHistoryAudioFile> m_prepared;
    bool m_hasScheduledSegment = false;
    std::optional<CommonKit::CancellationSource> m_preparation;
    QTimer m_timer;
    std::optional<QDateTime> m_startedAt;
    double m_accumulatedTime = 0;
    qint64 m_playbackGeneration = 0;
    qint64 m_scheduleGeneration = 0;
};

} // namespace TessimarCore
