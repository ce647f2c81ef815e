#include <CommonKit/LogKit.h>
#include <Shared/Config/AppConfig.h>
#include <Shared/Statistics/SharedStatsKeys.h>
#include <Shared/Statistics/StatsService.h>

namespace OrvoKeyboard {

namespace {

const CommonKit::LogCategory category{QStringLiteral("Stats")};

} // namespace

StatsService& StatsService::shared() {
    static StatsService service(AppConfig::sharedDefaults());
    return service;
}

StatsService::StatsService(std::shared_ptr<CommonSettings::UserDefaults> defaults, QObject* parent)
    : QObject(parent)
    , m_defaults(std::move(defaults)) {}

bool StatsService::sharedDefaultsContainCurrentUsageStats() {
    namespace Keys = SharedStatsKeys;
    const auto defaults = AppConfig::sharedDefaults();
    const auto positive = [&defaults](const QString& key) { return defaults->integer(key) >= 1; };
    return defaults->doubleValue(Keys::totalRecordingTime) > 0 || positive(Keys::totalWordCount) ||
           positive(Keys::totalTranscriptions) || positive(Keys::timeSavedMinutes) ||
           defaults->doubleValue(Keys::dictationRecordingTime) > 0 || positive(Keys::dictationWordCount) ||
           positive(Keys::dictationTranscriptions) || positive(Keys::dictationTimeSavedMinutes);
}

void StatsService::configure(std::shared_ptr<ModelContext> modelContext,
                             std::shared_ptr<LifetimeStatsStore> lifetimeStore, bool) {
    m_modelContext = std::move(modelContext);
    m_lifetimeStore = std::move(lifetimeStore);
    loadCounters();
}

void StatsService::refreshFromDefaults() {
    ++m_mutationGeneration;
    m_defaults->synchronize();
    loadCounters();
    CommonKit::logDebug(QStringLiteral("Refreshed stats from defaults"), category);
}

void StatsService::loadCounters() {
    namespace Keys = SharedStatsKeys;
    m_totalTranscriptions = m_defaults->integer(Keys::dictationTranscriptions);
    m_totalWordCount = m_defaults->integer(Keys::dictationWordCount);
    m_totalRecordingTime = m_defaults->doubleValue(Keys::dictationRecordingTime);
    m_timeSavedMinutes = m_defaults->integer(Keys::dictationTimeSavedMinutes);
    Q_EMIT countersChanged();
}

} // namespace OrvoKeyboard
