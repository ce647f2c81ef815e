#include "OutputMuteRecoveryJournalLock.h"

#include <cerrno>
#include <utility>

namespace OrvoKeyboardHelper {

OutputMuteRecoveryJournalLock::Held::Held(Held&& other) noexcept
    : m_lock(std::exchange(other.m_lock, nullptr)) {}

OutputMuteRecoveryJournalLock::Held::~Held() {
    if (m_lock)
        m_lock->release();
}

OutputMuteRecoveryJournalLock::OutputMuteRecoveryJournalLock(QString directory)
    : m_path(directory + QLatin1Char('/') + fileName) {}

OutputMuteRecoveryJournalLock::Held OutputMuteRecoveryJournalLock::hold() {
    if (m_depth == 0) {
        const auto now = std::chrono::steady_clock::now();
        const bool gaveUpLately = m_gaveUpAt && now - *m_gaveUpAt < patience;
        m_file = CommonKit::FileLock::acquire(m_path, gaveUpLately ? std::chrono::milliseconds{0} : patience);
        if (!m_file) {
            m_gaveUpAt = std::chrono::steady_clock::now();
            throw CommonKit::FileLockError(CommonKit::FileLockError::Code::lockFailed, ETIMEDOUT);
        }
        m_gaveUpAt.reset();
    }
    ++m_depth;
    return Held(*this);
}

void OutputMuteRecoveryJournalLock::release() {
    if (--m_depth == 0)
        m_file.reset();
}

} // namespace OrvoKeyboardHelper
