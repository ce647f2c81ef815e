#include "MenuBarAppState.h"

#include <CommonKit/Sleep.h>

#include <Services/ReduceMotionSetting.h>

namespace OrvoKeyboardHelper {

namespace {

using Phase = RecordingContextNoticePresentation::Phase;

// A readable notice stays 4 s after its 0.12 s entrance; the exit takes 0.12 s.
constexpr std::chrono::milliseconds transitionTime{120};
constexpr std::chrono::milliseconds readableTime{4000};

} // namespace

void MenuBarAppState::publishAcceptedRecordingInput(const AcceptedRecordingInput& input) {
    if (m_acceptedRecordingInput && m_acceptedRecordingInput->operationID != input.operationID)
        clearRecordingContextNotice(m_acceptedRecordingInput->operationID);
    setAcceptedRecordingInput(input);
    RecordingContextNoticePolicy policy = m_recordingContextNoticePolicy;
    const std::optional<RecordingContextNotice> notice = policy.consume(input);
    setRecordingContextNoticePolicy(std::move(policy));
    if (notice)
        presentRecordingContextNotice(*notice);
}

void MenuBarAppState::presentRecordingContextNotice(const RecordingContextNotice& notice) {
    if (m_recordingContextNoticeTask)
        m_recordingContextNoticeTask->cancel();
    if (m_showHandsFreeHint) {
        // The hint steps aside and comes back, uncounted, once the notice has gone.
        if (m_handsFreeHintDismissTimer)
            m_handsFreeHintDismissTimer->stop();
        setHandsFreeHintDismissTimer(nullptr);
        setShowHandsFreeHint(false);
        setHandsFreeHintPendingBehindRecordingNotice(true);
        setQueuedHandsFreeHintWasAlreadyCounted(true);
    }
    const bool reduceMotion =
        m_reduceMotionProvider ? m_reduceMotionProvider() : ReduceMotionSetting::isEnabled();
    RecordingContextNoticeLifecycle lifecycle = m_recordingContextNoticeLifecycle;
    lifecycle.presentation =
        RecordingContextNoticePresentation{notice, reduceMotion ? Phase::readable : Phase::entering};
    setRecordingContextNoticeLifecycle(lifecycle);
    setOverlayRecordingContextNotice(lifecycle.presentation);

    const QPointer<MenuBarAppState> session = this;
    setRecordingContextNoticeTask(CommonKit::launch(
        this, [session, notice, reduceMotion](CommonKit::CancellationToken token) -> QCoro::Task<> {
            if (session)
                co_await session->runRecordingContextNoticePhases(notice, reduceMotion, token);
        }));
}

QCoro::Task<> MenuBarAppState::runRecordingContextNoticePhases(RecordingContextNotice notice,
                                                               bool reduceMotion,
                                                               CommonKit::CancellationToken token) {
    const QPointer<MenuBarAppState> session = this;
    const Sleep sleep = m_sleep;
    const auto wait = [sleep, token](std::chrono::milliseconds duration) { return sleep(duration, token); };
    // Moves the presented notice on, unless it is no longer this one.
    const auto moveTo = [session, &notice](Phase phase) {
        RecordingContextNoticeLifecycle lifecycle = session->m_recordingContextNoticeLifecycle;
        if (!lifecycle.transition(notice.operationID, phase))
            return false;
        session->setRecordingContextNoticeLifecycle(lifecycle);
        session->setOverlayRecordingContextNotice(lifecycle.presentation);
        return true;
    };
    try {
        if (reduceMotion) {
            co_await wait(readableTime);
        } else {
            // The entering phase lasts one turn of the event loop, so the overlay draws it once.
            co_await wait(std::chrono::milliseconds(0));
            if (!session || token.isCancelled() || !moveTo(Phase::readable))
                co_return;
            co_await wait(transitionTime);
            co_await wait(readableTime);
            if (!session || token.isCancelled() || !moveTo(Phase::exiting))
                co_return;
            co_await wait(transitionTime);
        }
    } catch (const CommonKit::CancelledError&) {
        co_return;
    }
    if (session && !token.isCancelled())
        session->clearRecordingContextNotice(notice.operationID);
}

void MenuBarAppState::clearRecordingContextNotice(const QUuid& operationID) {
    RecordingContextNoticeLifecycle lifecycle = m_recordingContextNoticeLifecycle;
    if (!lifecycle.clear(operationID))
        return;
    setRecordingContextNoticeLifecycle(lifecycle);
    if (m_recordingContextNoticeTask)
        m_recordingContextNoticeTask->cancel();
    setRecordingContextNoticeTask(std::nullopt);
    setOverlayRecordingContextNotice(std::nullopt);
    if (m_handsFreeHintPendingBehindRecordingNotice) {
        const bool counted = m_queuedHandsFreeHintWasAlreadyCounted;
        setHandsFreeHintPendingBehindRecordingNotice(false);
        setQueuedHandsFreeHintWasAlreadyCounted(false);
        if (counted)
            resumeCountedHandsFreeHintIfStillEligible();
        else
            showHandsFreeHintIfNeeded();
    }
}

} // namespace OrvoKeyboardHelper
