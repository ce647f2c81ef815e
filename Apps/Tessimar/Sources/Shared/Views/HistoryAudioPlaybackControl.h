#pragma once

#include <QCoroTask>
#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <optional>

namespace TessimarCore {
class HistoryAudioPlaybackController;
}

namespace OrvoKeyboard {

// The compact player of one record's recording: the play and pause button, the scrubber and the time
// label, with a one-line message under them when playback fails. It drives the program's one history
// player: the button toggles this file, and releasing the scrubber (or an accessibility adjustment) seeks
// once, loading the recording paused first when it is not the player's. While another recording is the
// player's, the control shows its own last scrub position and the record's estimated length. The view
// redraws the time every frame while this file plays (displayTime()); every other change raises `revision`.
// QML type HistoryAudioPlaybackControl. Main thread.
class HistoryAudioPlaybackControl : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString filename READ filename WRITE setFilename NOTIFY changed)
    Q_PROPERTY(QString estimatedDurationText READ estimatedDurationTextValue WRITE
                   setEstimatedDurationTextValue NOTIFY changed)
    Q_PROPERTY(
        double estimatedDuration READ estimatedDurationValue WRITE setEstimatedDurationValue NOTIFY changed)
    Q_PROPERTY(int revision READ revision NOTIFY changed)
    Q_PROPERTY(bool isActive READ isActive NOTIFY changed)
    Q_PROPERTY(bool isPlaying READ isPlaying NOTIFY changed)
    Q_PROPERTY(bool isLoading READ isLoading NOTIFY changed)
    Q_PROPERTY(bool isScrubbing READ isScrubbing NOTIFY changed)
    Q_PROPERTY(bool scrubberEnabled READ scrubberEnabled NOTIFY changed)
    Q_PROPERTY(double sliderUpperBound READ sliderUpperBound NOTIFY changed)
    Q_PROPERTY(double accessibilityStep READ accessibilityStep NOTIFY changed)
    Q_PROPERTY(QString errorMessage READ errorMessage NOTIFY changed)
    Q_PROPERTY(QString playButtonName READ playButtonName NOTIFY changed)
    Q_PROPERTY(QString scrubberName READ scrubberName CONSTANT)

public:
    using Clock = std::function<QDateTime()>;

    // Default: HistoryAudioPlaybackController::shared() and the system clock.
    explicit HistoryAudioPlaybackControl(QObject* parent = nullptr);
    HistoryAudioPlaybackControl(TessimarCore::HistoryAudioPlaybackController& player, Clock now,
                                QObject* parent = nullptr);

    QString filename() const { return m_filename; }
    void setFilename(const QString& filename);
    std::optional<QString> estimatedDurationText() const { return m_estimatedDurationText; }
    void setEstimatedDurationText(std::optional<QString> text);
    std::optional<double> estimatedDuration() const { return m_estimatedDuration; }
    void setEstimatedDuration(std::optional<double> seconds);

    int revision() const { return m_revision; }
    bool isActive() const;
    bool isPlaying() const;
    bool isLoading() const;
    bool isScrubbing() const { return m_isScrubbing; }
    double scrubTime() const { return m_scrubTime; }
    std::optional<double> pendingSeekTime() const { return m_pendingSeekTime; }
    QString errorMessage() const { return m_errorMessage.value_or(QString()); }
    bool hasError() const { return m_errorMessage.has_value(); }

    // The player's length while this file is its own, else the estimate; 0 when neither is known.
    double visibleDuration() const;
    // Never below 0.1, so the scrubber has a range when nothing is known.
    double sliderUpperBound() const;
    bool canScrub() const { return visibleDuration() > 0; }
    bool scrubberEnabled() const { return !isLoading() && canScrub(); }
    // An accessibility adjustment's step: a twentieth of the length, at least a second.
    double accessibilityStep() const;
    QString playButtonName() const;
    QString scrubberName() const;

    // The time to show now: the player's position while this file is its own, else the scrub position.
    Q_INVOKABLE double displayTime() const;
    // What the scrubber shows and the label reads, given the time of the current frame.
    Q_INVOKABLE double sliderValue(double displayTime) const;
    Q_INVOKABLE QString timeDisplay(double displayTime) const;
    // The scrubber's whole percentage, as an accessibility value.
    Q_INVOKABLE QString accessibilityValue(double displayTime) const;
    // The scrubber moved to `seconds` (kept within its range).
    Q_INVOKABLE void setSliderValue(double seconds);

    // The button.
    Q_INVOKABLE void togglePlayback();
    // A drag or an adjustment begins (true) or ends (false); the end seeks.
    Q_INVOKABLE void handleScrubbingChanged(bool editing);
    // An accessibility adjustment by one step; `up` moves towards the end. Nothing while disabled.
    Q_INVOKABLE void adjust(bool up, double displayTime);

    // Whole minutes and seconds ("%d:%02d"), the seconds gone by (cut, as the record's duration is),
    // negatives as 0:00.
    static QString formatTime(double seconds);

Q_SIGNALS:
    void changed();

private:
    QCoro::Task<> runToggle();
    QCoro::Task<> seekTo(double target);
    void setError(std::optional<QString> message);
    void touch();

    QPointer<TessimarCore::HistoryAudioPlaybackController> m_player;
    Clock m_now;
    QString m_filename;
    std::optional<QString> m_estimatedDurationText;
    std::optional<double> m_estimatedDuration;
    int m_revision = 0;
    std::optional<QString> m_errorMessage;
    bool m_isScrubbing = false;
    double m_scrubTime = 0;
    std::optional<double> m_pendingSeekTime;

    // QML writes an absent text as empty and an absent length as 0.
    QString estimatedDurationTextValue() const { return m_estimatedDurationText.value_or(QString()); }
    void setEstimatedDurationTextValue(const QString& text);
    double estimatedDurationValue() const { return m_estimatedDuration.value_or(0); }
    void setEstimatedDurationValue(double seconds);
};

} // namespace OrvoKeyboard
