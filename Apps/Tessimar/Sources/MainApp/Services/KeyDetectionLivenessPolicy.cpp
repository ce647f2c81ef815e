#include <MainApp/Services/KeyDetectionLivenessPolicy.h>

namespace OrvoKeyboard {

void KeyDetectionLivenessPolicy::start(double now) {
    state = State::preparing;
    acquisitionStartedAt = now;
    lastPostAt = now;
    lastAcknowledgedAt.reset();
    didRequestHelperRecovery = false;
}

void KeyDetectionLivenessPolicy::reset() {
    state = State::idle;
    acquisitionStartedAt.reset();
    lastPostAt.reset();
    lastAcknowledgedAt.reset();
}

bool KeyDetectionLivenessPolicy::acknowledge(double now) {
    if (state == State::idle)
        return false;
    lastAcknowledgedAt = now;
    if (state != State::preparing)
        return false;
    state = State::ready;
    return true;
}

KeyDetectionLivenessPolicy::Action KeyDetectionLivenessPolicy::evaluate(double now) {
    if (state == State::idle)
        return {};
    if (state == State::ready && lastAcknowledgedAt &&
        now - *lastAcknowledgedAt >= configuration.readinessDeadline) {
        state = State::preparing;
        acquisitionStartedAt = now;
        lastPostAt = now;
        lastAcknowledgedAt.reset();
        return {.reportedState = State::preparing, .shouldPostEnter = true, .shouldRotateSession = true};
    }
    if (!acquisitionStartedAt)
        return {};
    bool requestRecovery = false;
    double interval = configuration.readyRefreshInterval;
    if (state == State::preparing) {
        const double elapsed = now - *acquisitionStartedAt;
        if (!didRequestHelperRecovery && elapsed >= configuration.helperRecoveryDelay) {
            didRequestHelperRecovery = true;
            acquisitionStartedAt = now;
            requestRecovery = true;
        } else if (elapsed >= configuration.acquisitionBudget) {
            state = State::idle;
            return {.shouldStop = true};
        }
        interval = configuration.preparingPostInterval;
    }
    Action action;
    action.shouldRequestHelperRecovery = requestRecovery;
    if (!lastPostAt || now - *lastPostAt >= interval) {
        lastPostAt = now;
        action.shouldPostEnter = true;
    }
    return action;
}

} // namespace OrvoKeyboard
