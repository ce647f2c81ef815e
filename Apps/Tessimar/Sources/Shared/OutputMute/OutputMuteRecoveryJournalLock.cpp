#include "OutputMuteRecoveryJournalLock.h"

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
    if (m_depth == 0)
        m_file = CommonKit::FileLock::acquire(m_path);
    ++m_depth;
    return Held(*this);
}

void OutputMuteRecoveryJournalLock::release() {
    if (--m_depth == 0)
        m_file.reset();
}

} // namespace OrvoKeyboardHelper
