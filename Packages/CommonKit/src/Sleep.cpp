#include <CommonKit/Completion.h>
#include <CommonKit/Sleep.h>

#include <QTimer>

#include <memory>

namespace CommonKit {

QCoro::Task<> sleepFor(std::chrono::milliseconds duration, CancellationToken token) {
    token.throwIfCancelled();
    auto done = std::make_shared<Completion<bool>>();
    QTimer timer;
    timer.setSingleShot(true);
    timer.setTimerType(Qt::PreciseTimer);
    QObject::connect(&timer, &QTimer::timeout, [done] { done->resolve(true); });
    const CancellationRegistration registration = token.onCancel([done] { done->resolve(false); });
    timer.start(duration);
    const bool elapsed = co_await awaitCompletion(done);
    if (!elapsed)
        throw CancelledError();
}

} // namespace CommonKit
