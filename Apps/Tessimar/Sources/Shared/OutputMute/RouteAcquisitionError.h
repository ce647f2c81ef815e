#pragma once

#include <Shared/OutputMute/Models/RecordingOutputTransientFailure.h>

#include <exception>
#include <optional>

namespace OrvoKeyboardHelper {

// An acquisition of the default output that failed before anything was written: the caller may try
// again.
class RouteAcquisitionError : public std::exception {
public:
    // Empty: the Bluetooth route is still switching profile.
    explicit RouteAcquisitionError(std::optional<RecordingOutputTransientFailure> failure)
        : m_failure(failure) {}

    RecordingOutputTransientFailure transientFailure() const {
        return m_failure.value_or(RecordingOutputTransientFailure{
            RecordingOutputTransientFailureReason::bluetoothProfileTransition, std::nullopt});
    }
    bool profileStillTransitioning() const { return !m_failure; }
    const char* what() const noexcept override { return "route acquisition failed"; }

private:
    std::optional<RecordingOutputTransientFailure> m_failure;
};

} // namespace OrvoKeyboardHelper
