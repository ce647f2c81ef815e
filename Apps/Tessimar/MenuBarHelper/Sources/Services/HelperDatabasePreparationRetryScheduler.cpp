#include <CommonKit/LogKit.h>
#include <CommonKit/Sleep.h>

#include <QPointer>

#include <Services/HelperDatabasePreparationRetryScheduler.h>

namespace OrvoKeyboardHelper {
namespace {

using namespace std::chrono_literals;

const CommonKit::LogCategory helperDatabasePreparationRetrySchedulerLog{QStringLiteral("MenuBarHelper")};

} // namespace

const QList<std::chrono::milliseconds>& HelperDatabasePreparationRetryScheduler::defaultRetryDelays() {
    static const QList<std::chrono::milliseconds> delays{30s, 60s, 300s};
    return delays;
}

HelperDatabasePreparationRetryScheduler::HelperDatabasePreparationRetryScheduler(
    QList<std::chrono::milliseconds> retryDelays, Sleep sleep, QObject* parent)
    : QObject(parent)
    , m_retryDelays(retryDelays.isEmpty() ? defaultRetryDelays() : std::move(retryDelays))
    , m_sleep(sleep ? std::move(sleep) : Sleep(CommonKit::sleepFor)) {}

HelperDatabasePreparationRetryScheduler::~HelperDatabasePreparationRetryScheduler() {
    supersede();
}

void HelperDatabasePreparationRetryScheduler::schedule(Operation operation) {
    if (m_retryTask)
        return;
    const qsizetype index = std::min<qsizetype>(m_failureCount, m_retryDelays.size() - 1);
    const std::chrono::milliseconds delay = m_retryDelays.at(index);
    ++m_failureCount;
    const qint64 generation = ++m_generation;
    m_retryTask = CommonKit::launch(this, [this, delay, generation, operation = std::move(operation)](
                                              CommonKit::CancellationToken token) {
        return runRetry(delay, generation, operation, std::move(token));
    });
}

void HelperDatabasePreparationRetryScheduler::supersede() {
    ++m_generation;
    if (const auto task = std::exchange(m_retryTask, std::nullopt))
        task->cancel();
}

QCoro::Task<> HelperDatabasePreparationRetryScheduler::runRetry(std::chrono::milliseconds delay,
                                                                qint64 generation, Operation operation,
                                                                CommonKit::CancellationToken token) {
    const QPointer<HelperDatabasePreparationRetryScheduler> self(this);
    try {
        co_await m_sleep(delay, token);
    } catch (const CommonKit::CancelledError&) {
        co_return;
    } catch (const std::exception& error) {
        CommonKit::logError(QStringLiteral("Database preparation retry sleep failed: ") +
                                CommonKit::describeError(error),
                            helperDatabasePreparationRetrySchedulerLog);
    }
    if (!self || token.isCancelled() || m_generation != generation)
        co_return;
    m_retryTask.reset();
    operation();
}

} // namespace OrvoKeyboardHelper
