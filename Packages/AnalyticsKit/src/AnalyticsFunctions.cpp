#include "MainThread.h"

#include <AnalyticsKit/Analytics.h>
#include <AnalyticsKit/AnalyticsFunctions.h>

#include <QCoroFuture>
#include <QPromise>

namespace AnalyticsKit {
namespace {

// A reading that never happens (the program quits first) yields a default answer.
template <typename T>
QCoro::Task<T> readOnMainThread(std::function<T()> read) {
    auto answer = std::make_shared<std::optional<T>>();
    auto promise = std::make_shared<QPromise<void>>();
    QFuture<void> done = promise->future();
    promise->start();
    detail::postToMainThread([answer, promise, read = std::move(read)] {
        answer->emplace(read());
        promise->finish();
    });
    co_await done;
    co_return answer->value_or(T{});
}

} // namespace

void analyticsTrack(const AnalyticsEvent& event) {
    detail::postToMainThread([event] { Analytics::shared().track(event); });
}

void analyticsTrack(const QString& name, const std::optional<QVariantMap>& parameters) {
    detail::postToMainThread([name, parameters] { Analytics::shared().track(name, parameters); });
}

void analyticsLogScreen(const QString& name, const std::optional<QString>& className) {
    detail::postToMainThread([name, className] { Analytics::shared().logScreen(name, className); });
}

std::optional<QVariant> analyticsFeatureFlag(const QString& key) {
    return Analytics::shared().featureFlag(key);
}

bool analyticsIsFeatureEnabled(const QString& key) {
    return Analytics::shared().isFeatureEnabled(key);
}

QCoro::Task<std::optional<QVariant>> analyticsFeatureFlagAsync(QString key) {
    co_return co_await readOnMainThread<std::optional<QVariant>>(
        [key] { return Analytics::shared().featureFlag(key); });
}

QCoro::Task<bool> analyticsIsFeatureEnabledAsync(QString key) {
    co_return co_await readOnMainThread<bool>([key] { return Analytics::shared().isFeatureEnabled(key); });
}

} // namespace AnalyticsKit
