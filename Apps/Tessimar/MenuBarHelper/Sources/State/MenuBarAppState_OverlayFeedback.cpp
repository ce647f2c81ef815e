#include "MenuBarAppState.h"

#include <CommonKit/LogKit.h>
#include <CommonKit/Sleep.h>
#include <CommonSettings/HapticManager.h>
#include <TessimarCore/Models/LocalizedStrings.h>
#include <TessimarCore/Services/Transcription/LLMTranscriptionService.h>

#include <Views/RecordingTimeText.h>

namespace OrvoKeyboardHelper {

using TessimarCore::LocalizedStrings;

namespace {

const CommonKit::LogCategory& menuBarState() {
    static const CommonKit::LogCategory category{QStringLiteral("MenuBarState")};
    return category;
}

constexpr qint64 handsFreeHintSecond = 15;
constexpr qint64 timeLimitWarningSecond = 539;
constexpr std::chrono::milliseconds warningToastLifetime{2000};
// The reached-limit toast goes with the overlay's own dismissal.
constexpr double timeLimitReachedToastLifetimeSeconds = 3.0;

} // namespace

void MenuBarAppState::startAudioLevelMonitoring() {
    TessimarCore::LLMTranscriptionService& service = transcriptionService();
    service.setOnAudioLevelUpdate({});
    service.setOnSpectralResidualsUpdate({});
    setAudioLevel(0);
    setSpectralResiduals(std::nullopt);
    m_audioLevelSmoother.reset();

    const QPointer<MenuBarAppState> session = this;
    service.setOnAudioLevelUpdate([session](float rawLevel) {
        if (session)
            session->setAudioLevel(session->m_audioLevelSmoother.update(rawLevel));
    });
    service.setOnSpectralResidualsUpdate([session](const std::optional<std::vector<float>>& residuals) {
        if (session)
            session->setSpectralResiduals(residuals);
    });
}

void MenuBarAppState::startElapsedTimeMonitoring() {
    if (m_elapsedTimeTimer)
        m_elapsedTimeTimer->stop();
    setRecordingElapsedSeconds(0);
    setHasShownTimeLimitWarning(false);
    setHasPlayedTimeLimitReachedHaptic(false);

    auto timer = std::make_shared<QTimer>();
    timer->setInterval(std::chrono::seconds(1));
    const QPointer<MenuBarAppState> session = this;
    connect(timer.get(), &QTimer::timeout, this, [session] {
        if (session)
            session->elapsedTimeDidTick();
    });
    timer->start();
    setElapsedTimeTimer(std::move(timer));
}

void MenuBarAppState::elapsedTimeDidTick() {
    if (!m_isRecording)
        return;
    setRecordingElapsedSeconds(m_recordingElapsedSeconds + 1);
    if (m_recordingElapsedSeconds == handsFreeHintSecond)
        showHandsFreeHintIfNeeded();
    if (m_recordingElapsedSeconds >= timeLimitWarningSecond && !m_hasShownTimeLimitWarning) {
        setHasShownTimeLimitWarning(true);
        showTimeLimitWarning();
    }
}

bool MenuBarAppState::shouldShowRecordingDuration() const {
    return RecordingTimeText::showsElapsed(m_isRecording, m_recordingElapsedSeconds);
}

QString MenuBarAppState::formattedElapsedRecordingTime() const {
    return RecordingTimeText::elapsed(m_recordingElapsedSeconds);
}

void MenuBarAppState::showTimeLimitWarning() {
    CommonKit::LogKit::shared().info(QStringLiteral("Showing time limit warning (1 minute remaining)"),
                                     menuBarState());
    playFeedbackWarningHaptic();
    setOverlayToast(
        ToastContent::warning(LocalizedStrings::localized(QStringLiteral("overlay.timeLimitApproaching"))));

    // Not kept: it ends on its own and, early or late, only clears the toast while the recording runs.
    const QPointer<MenuBarAppState> session = this;
    const Sleep sleep = m_sleep;
    CommonKit::launch(this, [session, sleep](CommonKit::CancellationToken token) -> QCoro::Task<> {
        try {
            co_await sleep(warningToastLifetime, token);
        } catch (const CommonKit::CancelledError&) {
        }
        if (session && session->isRecording())
            session->setOverlayToast(std::nullopt);
    });
}

void MenuBarAppState::showTimeLimitReachedFeedback() {
    if (!m_hasPlayedTimeLimitReachedHaptic) {
        setHasPlayedTimeLimitReachedHaptic(true);
        playFeedbackWarningHaptic();
    }
    setOverlayToast(
        ToastContent::warning(LocalizedStrings::localized(QStringLiteral("overlay.timeLimitReached"))));
    scheduleOverlayDismiss(timeLimitReachedToastLifetimeSeconds);
}

void MenuBarAppState::setReduceMotionProvider(std::function<bool()> provider) {
    m_reduceMotionProvider = std::move(provider);
}

void MenuBarAppState::setFeedbackHapticObserver(std::function<void()> observer) {
    m_feedbackHapticObserver = std::move(observer);
}

void MenuBarAppState::playFeedbackWarningHaptic() {
    CommonSettings::HapticManager::shared().warning();
    if (m_feedbackHapticObserver)
        m_feedbackHapticObserver();
}

} // namespace OrvoKeyboardHelper
