#pragma once

#include <optional>

namespace OrvoKeyboard {

// The timing of one key-detection session and the rules that decide, at each tick, what the client does
// next: re-post its enter request (faster while preparing than to renew a ready lease), rotate a ready
// session whose answers stopped, request one helper restart while preparing, and give up. Every threshold
// counts as reached when the elapsed time equals it. Times are seconds of a monotonic clock.
struct KeyDetectionLivenessPolicy {
    enum class State { idle, preparing, ready };

    struct Configuration {
        double preparingPostInterval = 0.25;
        double readyRefreshInterval = 1.0;
        double readinessDeadline = 2.25;
        double helperRecoveryDelay = 2.0;
        double acquisitionBudget = 8.0;

        friend bool operator==(const Configuration&, const Configuration&) = default;
    };

    struct Action {
        std::optional<State> reportedState;
        bool shouldPostEnter = false;
        bool shouldRotateSession = false;
        bool shouldRequestHelperRecovery = false;
        bool shouldStop = false;

        friend bool operator==(const Action&, const Action&) = default;
    };

    Configuration configuration;
    State state = State::idle;
    std::optional<double> acquisitionStartedAt;
    std::optional<double> lastPostAt;
    std::optional<double> lastAcknowledgedAt;
    // Since the last start, a helper restart was requested, or is not wanted (the helper is busy).
    bool didRequestHelperRecovery = false;

    // A session starts: preparing, with its acquisition window and first post at `now`.
    void start(double now);
    // The session ended; the recovery flag stays until the next start.
    void reset();
    // A ready answer with the session's mode arrived; true when it made the session ready.
    bool acknowledge(double now);
    Action evaluate(double now);
};

} // namespace OrvoKeyboard
