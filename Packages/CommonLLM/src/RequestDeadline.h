#pragma once

#include <CommonKit/CancellationToken.h>
#include <CommonKit/URLError.h>

#include <QTimer>

#include <chrono>
#include <memory>
#include <optional>

namespace CommonLLM {

// The caller's cancellation joined with a whole-request limit of ours, for one request: token() fires on
// either. A request our limit stopped reads as timed out, not cancelled.
class RequestDeadline {
public:
    RequestDeadline(const CommonKit::CancellationToken& caller,
                    std::optional<std::chrono::milliseconds> limit);
    RequestDeadline(const RequestDeadline&) = delete;
    RequestDeadline& operator=(const RequestDeadline&) = delete;

    CommonKit::CancellationToken token() const { return m_source.token(); }
    // `error` as the caller should see it.
    CommonKit::URLError translated(const CommonKit::URLError& error) const;

private:
    CommonKit::CancellationSource m_source;
    CommonKit::CancellationRegistration m_callerRegistration;
    std::shared_ptr<bool> m_expired = std::make_shared<bool>(false);
    QTimer m_timer;
};

} // namespace CommonLLM
