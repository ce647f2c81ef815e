#include <CommonUI/ToastPresenter.h>

#include <QPointer>
#include <QTimer>

#include <cmath>

namespace CommonUI {

namespace {

void singleShot(std::chrono::milliseconds delay, QObject* context, std::function<void()> action) {
    QTimer::singleShot(delay, context, std::move(action));
}

} // namespace

ToastPresenter::ToastPresenter(QObject* parent)
    : ToastPresenter(singleShot, parent) {}

ToastPresenter::ToastPresenter(Schedule schedule, QObject* parent)
    : QObject(parent)
    , m_schedule(std::move(schedule)) {}

void ToastPresenter::setPresented(bool presented) {
    if (m_presented == presented)
        return;
    m_presented = presented;
    Q_EMIT presentedChanged();
    if (presented)
        scheduleDismissal();
}

void ToastPresenter::setType(Type type) {
    if (m_type == type)
        return;
    m_type = type;
    Q_EMIT typeChanged();
}

void ToastPresenter::setMessage(const QString& message) {
    if (m_message == message)
        return;
    m_message = message;
    Q_EMIT messageChanged();
}

void ToastPresenter::setDuration(double seconds) {
    if (m_duration == seconds)
        return;
    m_duration = seconds;
    Q_EMIT durationChanged();
}

void ToastPresenter::scheduleDismissal() {
    // The duration as it was when the card appeared; a negative or unreadable one ends on the next turn,
    // and a timer cannot wait past about 24 days.
    const double seconds = std::isfinite(m_duration) ? std::max(0.0, m_duration) : 0.0;
    const auto delay = std::chrono::milliseconds(std::llround(std::min(seconds, 86400.0 * 24) * 1000));
    m_schedule(delay, this, [this] { setPresented(false); });
}

} // namespace CommonUI
