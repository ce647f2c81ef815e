#pragma once

#include <QDateTime>
#include <QHash>
#include <QString>

namespace OrvoKeyboard {

// When the sign-in window may ask for another e-mail code, per address (trimmed, case kept). In memory
// only, for as long as one sign-in window lives. The caller always passes the current time. Main thread.
class LoginCodeCooldown {
public:
    // The longest cooldown kept: a server asking for more gets this, so the deadline stays a valid date
    // and the remaining seconds always fit.
    static constexpr qint64 maximumSeconds = 2'147'483'647;

    // Whole seconds until `address` may send again, rounded up; 0 when nothing is pending.
    qint64 remaining(const QString& address, const QDateTime& now) const;
    // Forgets every deadline reached by `now`, then keeps the later of the running deadline of `address`
    // and `now` + `seconds` (negative counts as 0, more than maximumSeconds as maximumSeconds).
    void record(qint64 seconds, const QString& address, const QDateTime& now);

    const QHash<QString, QDateTime>& deadlines() const { return m_deadlines; }

private:
    QHash<QString, QDateTime> m_deadlines;
};

} // namespace OrvoKeyboard
