#include "RecordingStartAttemptController.h"

#include <QtGlobal>

namespace OrvoKeyboardHelper {

using TessimarCore::RecordingAttemptID;

RecordingStartAttemptController::RecordingStartAttemptController(QObject* context)
    : m_context(context) {}

bool RecordingStartAttemptController::matches(const RecordingAttemptID& id) const {
    return m_attempt->has_value() && (*m_attempt)->id == id;
}

void RecordingStartAttemptController::replaceWithFreshRecord(const RecordingAttemptID& id) {
    // Every path that supersedes or cancels an attempt finalizes it in the same turn.
    Q_ASSERT_X(!m_attempt->has_value() || (*m_attempt)->isFinalized, "RecordingStartAttemptController",
               "the recorded attempt must be finalized before another replaces it");
    *m_attempt = Attempt{.id = id};
}

void RecordingStartAttemptController::prepare(const RecordingAttemptID& id) {
    if (!matches(id)) {
        replaceWithFreshRecord(id);
    }
}

std::optional<CommonKit::TaskHandle> RecordingStartAttemptController::install(const RecordingAttemptID& id,
                                                                              Operation operation) {
    if (matches(id)) {
        if (!(*m_attempt)->isValid || (*m_attempt)->isFinalized) {
            return std::nullopt;
        }
    } else {
        replaceWithFreshRecord(id);
    }
    std::weak_ptr<Slot> slot = m_attempt;
    // The task learns its own handle before it first runs, so that an earlier task of the same attempt
    // ending late leaves the newer handle alone.
    auto ownHandle = std::make_shared<std::optional<CommonKit::TaskHandle>>();
    CommonKit::TaskHandle handle = CommonKit::launch(
        m_context,
        [slot, id, ownHandle,
         operation = std::move(operation)](CommonKit::CancellationToken token) -> QCoro::Task<> {
            co_await operation(token);
            if (const std::shared_ptr<Slot> attempt = slot.lock();
                attempt && attempt->has_value() && (*attempt)->id == id && (*attempt)->task == *ownHandle) {
                (*attempt)->task.reset();
            }
        });
    *ownHandle = handle;
    (*m_attempt)->task = handle;
    return handle;
}

bool RecordingStartAttemptController::acceptLocalCapture(const RecordingAttemptID& id) {
    if (!matches(id)) {
        return false;
    }
    Attempt& attempt = **m_attempt;
    if (!attempt.isValid || attempt.isFinalized || attempt.acceptedLocalCapture) {
        return false;
    }
    attempt.acceptedLocalCapture = true;
    return true;
}

std::optional<RecordingStartAttemptController::Finalization>
RecordingStartAttemptController::invalidate(const RecordingAttemptID& id) {
    if (!matches(id)) {
        return std::nullopt;
    }
    Attempt& attempt = **m_attempt;
    if (attempt.isFinalized || !attempt.isValid) {
        return std::nullopt;
    }
    attempt.isValid = false;
    if (attempt.task) {
        attempt.task->cancel();
    }
    return Finalization{.id = attempt.id, .acceptedLocalCapture = attempt.acceptedLocalCapture};
}

void RecordingStartAttemptController::markFinalized(const RecordingAttemptID& id) {
    if (!matches(id)) {
        return;
    }
    Attempt& attempt = **m_attempt;
    attempt.isValid = false;
    attempt.isFinalized = true;
    if (attempt.task) {
        attempt.task->cancel();
        attempt.task.reset();
    }
}

std::optional<RecordingAttemptID> RecordingStartAttemptController::recordedAttemptID() const {
    if (!m_attempt->has_value()) {
        return std::nullopt;
    }
    return (*m_attempt)->id;
}

bool RecordingStartAttemptController::isCurrentAttempt(const RecordingAttemptID& id) const {
    return matches(id) && (*m_attempt)->isValid && !(*m_attempt)->isFinalized;
}

std::optional<RecordingStartAttemptController::Finalization>
RecordingStartAttemptController::invalidateSuperseded(const RecordingAttemptID& newID) {
    if (!m_attempt->has_value() || (*m_attempt)->id == newID || (*m_attempt)->isFinalized) {
        return std::nullopt;
    }
    return invalidate((*m_attempt)->id);
}

std::optional<CommonKit::TaskHandle>
RecordingStartAttemptController::startTask(const RecordingAttemptID& id) const {
    if (!matches(id)) {
        return std::nullopt;
    }
    return (*m_attempt)->task;
}

} // namespace OrvoKeyboardHelper
