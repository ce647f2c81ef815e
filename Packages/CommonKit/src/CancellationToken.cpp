#include <CommonKit/CancellationToken.h>

#include <QCoreApplication>

#include <atomic>
#include <map>
#include <mutex>
#include <utility>
#include <vector>

namespace CommonKit {

namespace detail {
struct CancellationState {
    std::mutex mutex;
    std::atomic<bool> cancelled{false};
    quint64 nextId = 1;
    std::map<quint64, std::function<void()>> callbacks;
};
} // namespace detail

QString CancelledError::errorDescription() const {
    return QCoreApplication::translate("CommonKit", "The operation was cancelled.");
}

CancellationRegistration::CancellationRegistration(std::weak_ptr<detail::CancellationState> state, quint64 id)
    : m_state(std::move(state))
    , m_id(id) {}

CancellationRegistration::CancellationRegistration(CancellationRegistration&& other) noexcept
    : m_state(std::move(other.m_state))
    , m_id(std::exchange(other.m_id, 0)) {}

CancellationRegistration& CancellationRegistration::operator=(CancellationRegistration&& other) noexcept {
    if (this != &other) {
        reset();
        m_state = std::move(other.m_state);
        m_id = std::exchange(other.m_id, 0);
    }
    return *this;
}

CancellationRegistration::~CancellationRegistration() {
    reset();
}

void CancellationRegistration::reset() {
    if (auto state = m_state.lock(); state && m_id != 0) {
        std::lock_guard lock(state->mutex);
        state->callbacks.erase(m_id);
    }
    m_state.reset();
    m_id = 0;
}

CancellationToken::CancellationToken(std::shared_ptr<detail::CancellationState> state)
    : m_state(std::move(state)) {}

bool CancellationToken::isCancelled() const {
    return m_state && m_state->cancelled.load();
}

void CancellationToken::throwIfCancelled() const {
    if (isCancelled())
        throw CancelledError();
}

CancellationRegistration CancellationToken::onCancel(std::function<void()> callback) const {
    if (!m_state)
        return {};
    {
        std::lock_guard lock(m_state->mutex);
        if (!m_state->cancelled.load()) {
            const quint64 id = m_state->nextId++;
            m_state->callbacks.emplace(id, std::move(callback));
            return CancellationRegistration(m_state, id);
        }
    }
    callback();
    return {};
}

CancellationSource::CancellationSource()
    : m_state(std::make_shared<detail::CancellationState>()) {}

void CancellationSource::cancel() const {
    std::vector<std::function<void()>> toRun;
    {
        std::lock_guard lock(m_state->mutex);
        if (m_state->cancelled.exchange(true))
            return;
        for (auto& [id, callback] : m_state->callbacks)
            toRun.push_back(std::move(callback));
        m_state->callbacks.clear();
    }
    for (auto& callback : toRun)
        callback();
}

bool CancellationSource::isCancelled() const {
    return m_state->cancelled.load();
}

CancellationToken CancellationSource::token() const {
    return CancellationToken(m_state);
}

} // namespace CommonKit
