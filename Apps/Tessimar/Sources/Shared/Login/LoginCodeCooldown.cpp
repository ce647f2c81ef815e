#include <CommonAuth/EmailLoginAddress.h>
#include <Shared/Login/LoginCodeCooldown.h>

#include <algorithm>

namespace OrvoKeyboard {

qint64 LoginCodeCooldown::remaining(const QString& address, const QDateTime& now) const {
    const auto found = m_deadlines.constFind(CommonAuth::EmailLoginAddress::normalized(address));
    if (found == m_deadlines.constEnd())
        return 0;
    const qint64 milliseconds = now.msecsTo(*found);
    if (milliseconds <= 0)
        return 0;
    return (milliseconds + 999) / 1000;
}

void LoginCodeCooldown::record(qint64 seconds, const QString& address, const QDateTime& now) {
    m_deadlines.removeIf([&now](const auto& entry) { return entry.value() <= now; });
    const QString key = CommonAuth::EmailLoginAddress::normalized(address);
    const QDateTime candidate = now.addSecs(std::clamp<qint64>(seconds, 0, maximumSeconds));
    const QDateTime existing = m_deadlines.value(key, now);
    m_deadlines.insert(key, existing > candidate ? existing : candidate);
}

} // namespace OrvoKeyboard
