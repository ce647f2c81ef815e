#pragma once

#include <CommonSettings/UserDefaults.h>

#include <QObject>

#include <memory>

namespace OrvoKeyboard {

class LifetimeStatsStore;
class ModelContext;

// The main program's usage statistics: the dictation counters both programs keep in the shared defaults,
// reloaded when the helper announces a change or the program becomes active. For now configuration only
// keeps the store it is given and starts no preparation or maintenance. Main thread only.
class StatsService : public QObject {
    Q_OBJECT
    Q_PROPERTY(qint64 totalTranscriptions READ totalTranscriptions NOTIFY countersChanged)
    Q_PROPERTY(qint64 totalWordCount READ totalWordCount NOTIFY countersChanged)
    Q_PROPERTY(double totalRecordingTime READ totalRecordingTime NOTIFY countersChanged)
    Q_PROPERTY(qint64 timeSavedMinutes READ timeSavedMinutes NOTIFY countersChanged)

public:
    static StatsService& shared();

    explicit StatsService(std::shared_ptr<CommonSettings::UserDefaults> defaults, QObject* parent = nullptr);

    // Whether the shared defaults hold usage counters above zero, so that an empty personal store means
    // lost history. No side effects.
    static bool sharedDefaultsContainCurrentUsageStats();

    // Keeps the main context and the lifetime store and loads the counters; starts nothing.
    void configure(std::shared_ptr<ModelContext> modelContext,
                   std::shared_ptr<LifetimeStatsStore> lifetimeStore, bool startLifetimePreparation);
    bool isConfigured() const { return m_modelContext != nullptr; }

    // Re-reads the shared defaults and reloads the counters from them.
    void refreshFromDefaults();
    // How many reloads have run; each refresh counts one.
    quint64 mutationGeneration() const { return m_mutationGeneration; }

    qint64 totalTranscriptions() const { return m_totalTranscriptions; }
    qint64 totalWordCount() const { return m_totalWordCount; }
    double totalRecordingTime() const { return m_totalRecordingTime; }
    qint64 timeSavedMinutes() const { return m_timeSavedMinutes; }

Q_SIGNALS:
    void countersChanged();

private:
    void loadCounters();

    std::shared_ptr<CommonSettings::UserDefaults> m_defaults;
    std::shared_ptr<ModelContext> m_modelContext;
    std::shared_ptr<LifetimeStatsStore> m_lifetimeStore;
    quint64 m_mutationGeneration = 0;
    qint64 m_totalTranscriptions = 0;
    qint64 m_totalWordCount = 0;
    double m_totalRecordingTime = 0;
    qint64 m_timeSavedMinutes = 0;
};

} // namespace OrvoKeyboard
