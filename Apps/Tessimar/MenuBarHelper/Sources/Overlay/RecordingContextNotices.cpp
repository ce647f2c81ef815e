#include <QPointer>

#include <Overlay/HandsFreeHint.h>
#include <Overlay/RecordingContextNotices.h>
#include <Services/ReduceMotionSetting.h>

namespace OrvoKeyboardHelper {

namespace {

using NoticePhase = RecordingContextNoticePresentation::Phase;

// A readable notice stays 4 s after its 0.12 s entrance; the exit takes 0.12 s.
constexpr std::chrono::milliseconds noticeTransitionTime{120};
constexpr std::chrono::milliseconds noticeReadableTime{4000};

} // namespace

RecordingContextNotices::RecordingContextNotices(Present present, HandsFreeHint& hint, Sleep sleep,
                                                 QObject* parent)
    : QObject(parent)
    , m_present(std::move(present))
    , m_hint(hint)
    , m_sleep(std::move(sleep)) {}

RecordingContextNotices::~RecordingContextNotices() {
    // The phases end with the notices rather than wake into notices that are gone.
    if (m_task)
        m_task->cancel();
}

void RecordingContextNotices::setReduceMotionProvider(std::function<bool()> provider) {
    m_reduceMotionProvider = std::move(provider);
}

void RecordingContextNotices::publishAcceptedRecordingInput(const AcceptedRecordingInput& input) {
    if (m_acceptedRecordingInput && m_acceptedRecordingInput->operationID != input.operationID)
        clear(m_acceptedRecordingInput->operationID);
    m_acceptedRecordingInput = input;
    if (const std::optional<RecordingContextNotice> notice = m_policy.consume(input))
        present(*notice);
}

void RecordingContextNotices::recordingDidLeaveActiveState(quint64 preparationGeneration) {
    if (!m_acceptedRecordingInput || m_acceptedRecordingInput->preparationGeneration != preparationGeneration)
        return;
    clear(m_acceptedRecordingInput->operationID);
    m_acceptedRecordingInput.reset();
}

void RecordingContextNotices::present(const RecordingContextNotice& notice) {
    if (m_task)
        m_task->cancel();
    m_hint.stepAsideForNotice();
    const bool reduceMotion =
        m_reduceMotionProvider ? m_reduceMotionProvider() : ReduceMotionSetting::isEnabled();
    m_lifecycle.presentation = RecordingContextNoticePresentation{
        notice, reduceMotion ? NoticePhase::readable : NoticePhase::entering};
    m_present(m_lifecycle.presentation);

    const QPointer<RecordingContextNotices> notices = this;
    m_task = CommonKit::launch(
        this, [notices, notice, reduceMotion](CommonKit::CancellationToken token) -> QCoro::Task<> {
            if (notices)
                co_await notices->runPhases(notice, reduceMotion, token);
        });
}

QCoro::Task<> RecordingContextNotices::runPhases(RecordingContextNotice notice, bool reduceMotion,
                                                 CommonKit::CancellationToken token) {
    const QPointer<RecordingContextNotices> notices = this;
    const Sleep sleep = m_sleep;
    const auto wait = [sleep, token](std::chrono::milliseconds duration) { return sleep(duration, token); };
    // Moves the presented notice on, unless it is no longer this one.
    const auto moveTo = [notices, &notice](NoticePhase phase) {
        RecordingContextNoticeLifecycle& lifecycle = notices->m_lifecycle;
        if (!lifecycle.transition(notice.operationID, phase))
            return false;
        notices->m_present(lifecycle.presentation);
        return true;
    };
    try {
        if (reduceMotion) {
            co_await wait(noticeReadableTime);
        } else {
            // The entering phase lasts one turn of the event loop, so the overlay draws it once.
            co_await wait(std::chrono::milliseconds(0));
            if (!notices || token.isCancelled() || !moveTo(NoticePhase::readable))
                co_return;
            co_await wait(noticeTransitionTime);
            co_await wait(noticeReadableTime);
            if (!notices || token.isCancelled() || !moveTo(NoticePhase::exiting))
                co_return;
            co_await wait(noticeTransitionTime);
        }
    } catch (const CommonKit::CancelledError&) {
        co_return;
    }
    if (notices && !token.isCancelled())
        notices->clear(notice.operationID);
}

void RecordingContextNotices::clear(const QUuid& operationID) {
    if (!m_lifecycle.clear(operationID))
        return;
    if (m_task)
        m_task->cancel();
    m_task.reset();
    m_present(std::nullopt);
    m_hint.noticeDidClear();
}

} // namespace OrvoKeyboardHelper
