#include <MainApp/Services/HelperRestartBudget.h>

namespace OrvoKeyboard {

bool HelperRestartBudget::take(quint64 now) {
    const auto windowLength = quint64(window.count());
    while (!m_restarts.empty() && now - m_restarts.front() >= windowLength)
        m_restarts.pop_front();
    if (m_restarts.size() >= size_t(limit))
        return false;
    m_restarts.push_back(now);
    return true;
}

} // namespace OrvoKeyboard
