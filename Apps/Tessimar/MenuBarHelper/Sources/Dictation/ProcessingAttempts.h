#pragma once

#include <CommonKit/CancellationToken.h>
#include <CommonKit/TaskLauncher.h>
#include <TessimarCore/UI/ProcessingAttemptTracker.h>

#include <QCoroTask>
#include <QDateTime>
#include <QObject>
#include <QUuid>

#include <chrono>
#include <functional>
#include <optional>

namespace TessimarCore {
class AppStateMachine;
} // namespace TessimarCore

namespace OrvoKeyboardHelper {

class OverlayPresenter;

// The processing attempt of a dictation and its cancel button: armed when processing begins and shown
// 3 s later, only while that attempt is still current and the machine may still cancel processing. The
// overlay reads both; the tracker notifies on every update, the button when it changes, and a button that
// appears or goes has the overlay measured again. Main thread.
class ProcessingAttempts final : public QObject {
    Q_OBJECT

public:
    using Sleep = std::function<QCoro::Task<>(std::chrono::milliseconds, CommonKit::CancellationToken)>;
    static constexpr double cancelDelaySeconds = 3.0;

    // `stateMachine` and `overlay` outlive the part; the delay is timed by `sleep` on `now`'s clock.
    ProcessingAttempts(const TessimarCore::AppStateMachine& stateMachine, OverlayPresenter& overlay,
                       std::function<QDateTime()> now, Sleep sleep);
    ~ProcessingAttempts() override;

    // Starts an attempt at `startedAt`, ending the one before.
    QUuid begin(const QDateTime& startedAt);
    // Keeps the running attempt (and its start) or starts one; the window counts from the first start.
    QUuid ensureStarted(const QDateTime& startedAt);
    void end();

    const TessimarCore::ProcessingAttemptTracker& tracker() const { return m_tracker; }
    bool shouldShowCancelButton() const { return m_shouldShowCancelButton; }
    void setShouldShowCancelButton(bool value);
    // The pending reveal of the button, while it waits.
    const std::optional<CommonKit::TaskHandle>& cancelTask() const { return m_cancelTask; }

Q_SIGNALS:
    void trackerChanged();
    void shouldShowCancelButtonChanged();

private:
    void updateTracker(const std::function<void(TessimarCore::ProcessingAttemptTracker&)>& update);
    void scheduleCancelEligibility(const QUuid& attemptID, const QDateTime& startedAt);
    void revealCancelIfCurrent(const QUuid& attemptID, const QDateTime& startedAt);

    const TessimarCore::AppStateMachine& m_stateMachine;
    OverlayPresenter& m_overlay;
    std::function<QDateTime()> m_now;
    Sleep m_sleep;
    TessimarCore::ProcessingAttemptTracker m_tracker;
    bool m_shouldShowCancelButton = false;
    std::optional<CommonKit::TaskHandle> m_cancelTask;
};

} // namespace OrvoKeyboardHelper
