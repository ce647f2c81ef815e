#include <AnalyticsKit/AnalyticsFlushTimer.h>

#include <QTimer>

namespace AnalyticsKit {
namespace {

class EventLoopFlushTimer : public AnalyticsFlushTimer {
public:
    void start(std::chrono::milliseconds interval, std::function<void()> onTick) override {
        m_timer.disconnect();
        QObject::connect(&m_timer, &QTimer::timeout, &m_timer, std::move(onTick));
        m_timer.start(interval);
    }
    void stop() override { m_timer.stop(); }

private:
    QTimer m_timer;
};

} // namespace

std::unique_ptr<AnalyticsFlushTimer> AnalyticsFlushTimer::makeEventLoopTimer() {
    return std::make_unique<EventLoopFlushTimer>();
}

} // namespace AnalyticsKit
