#pragma once

#include <CommonKit/Error.h>

#include <functional>
#include <memory>

namespace CommonKit {

namespace detail {
struct CancellationState;
}

// Thrown by work that stopped because it was cancelled.
class CancelledError : public Error {
public:
    QString errorDescription() const override;
};

// Keeps a cancellation callback registered; unregisters it when destroyed.
class CancellationRegistration {
public:
    CancellationRegistration() = default;
    CancellationRegistration(std::weak_ptr<detail::CancellationState> state, quint64 id);
    CancellationRegistration(CancellationRegistration&& other) noexcept;
    CancellationRegistration& operator=(CancellationRegistration&& other) noexcept;
    CancellationRegistration(const CancellationRegistration&) = delete;
    CancellationRegistration& operator=(const CancellationRegistration&) = delete;
    ~CancellationRegistration();

    void reset();

private:
    std::weak_ptr<detail::CancellationState> m_state;
    quint64 m_id = 0;
};

// The observing side of a cancellation. A default-constructed token is never cancelled.
class CancellationToken {
public:
    CancellationToken() = default;
    explicit CancellationToken(std::shared_ptr<detail::CancellationState> state);

    bool isCancelled() const;
    bool canBeCancelled() const { return static_cast<bool>(m_state); }
    // Throws CancelledError once cancelled.
    void throwIfCancelled() const;

    // Runs `callback` once when the token is cancelled, on the thread that cancels; at once when it
    // already is. The callback must not block; work that must happen on another thread is queued there.
    [[nodiscard]] CancellationRegistration onCancel(std::function<void()> callback) const;

private:
    std::shared_ptr<detail::CancellationState> m_state;
};

// The cancelling side. Copies share one state.
class CancellationSource {
public:
    CancellationSource();

    // Idempotent: the callbacks run once, on the calling thread.
    void cancel() const;
    bool isCancelled() const;
    CancellationToken token() const;

private:
    std::shared_ptr<detail::CancellationState> m_state;
};

} // namespace CommonKit
