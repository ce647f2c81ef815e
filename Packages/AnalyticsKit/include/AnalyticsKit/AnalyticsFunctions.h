#pragma once

#include <AnalyticsKit/AnalyticsEvent.h>

#include <QCoroTask>
#include <QString>
#include <QVariant>

#include <optional>

// Calls into the shared analytics facade that are safe from any thread.
namespace AnalyticsKit {

// Queue the call on the main thread and return at once.
void analyticsTrack(const AnalyticsEvent& event);
void analyticsTrack(const QString& name, const std::optional<QVariantMap>& parameters = {});
void analyticsLogScreen(const QString& name, const std::optional<QString>& className = {});

// Read the shared facade directly on the calling thread.
std::optional<QVariant> analyticsFeatureFlag(const QString& key);
bool analyticsIsFeatureEnabled(const QString& key);

// Read on the main thread and hand the answer back to the awaiting coroutine on its own thread, which
// needs a running event loop.
QCoro::Task<std::optional<QVariant>> analyticsFeatureFlagAsync(QString key);
QCoro::Task<bool> analyticsIsFeatureEnabledAsync(QString key);

} // namespace AnalyticsKit
