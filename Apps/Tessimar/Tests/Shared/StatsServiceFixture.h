#pragma once

#include "StoreTestSupport.h"

#include <CommonKit/CancellationToken.h>
#include <CommonKit/Completion.h>
#include <CommonSettings/UserDefaults.h>
#include <Shared/Database/DatabaseMigrator.h>
#include <Shared/InterProcess/InterProcessChannel.h>
#include <Shared/Models/LifetimeStatsState.h>
#include <Shared/Models/TranscriptionRecord.h>
#include <Shared/Persistence/ModelContext.h>
#include <Shared/Security/FieldEncryptor.h>
#include <Shared/Statistics/LifetimeStatsPolicy.h>
#include <Shared/Statistics/LifetimeStatsStore.h>
#include <Shared/Statistics/SharedStatsCounters.h>
#include <Shared/Statistics/StatsAggregates.h>
#include <Shared/Statistics/StatsService.h>
#include <TessimarCore/Services/History/RecordingHistoryManager.h>
#include <TestSupport/Await.h>

#include <QDBusConnection>
#include <QDir>
#include <QProcess>
#include <QTest>

#include <memory>

// The statistics service over real parts, for its tests.
namespace StatsServiceTesting {

using namespace OrvoKeyboard;
using TessimarCore::RecordingFileWriter;
using TessimarCore::RecordingHistoryManager;

inline const QString notificationName = QStringLiteral("org.orvokeyboard.tests.stats.statsChanged");
inline const QString sentinelName = QStringLiteral("org.orvokeyboard.tests.stats.sentinel");

inline QDBusConnection privateConnection(const QString& name) {
    return QDBusConnection::connectToBus(QDBusConnection::SessionBus, name);
}

// The identity of the test program, which its second process takes as well.
inline QString childIdentity = QStringLiteral("statsservice");

// Runs the store tests' second process to its end; its exit code, or -1.
inline int runChild(const QStringList& arguments) {
    QProcess child;
    StoreTestSupport::startChild(child, childIdentity, arguments);
    if (!child.waitForFinished(120000) || child.exitStatus() != QProcess::NormalExit)
        return -1;
    return child.exitCode();
}

// A real store, settings files and recordings folder, the service on them with an injected clock and
// waits, and the helper's end of the channel to hear its announcements.
struct Fixture {
    QString folder = StoreTestSupport::freshFolder(QStringLiteral("stats-service"));
    QString lockPath = folder + QStringLiteral("/stats-mutation.lock");
    std::shared_ptr<CommonSettings::UserDefaults> defaults =
        std::make_shared<CommonSettings::UserDefaults>(folder + QStringLiteral("/shared.conf"));
    std::shared_ptr<CommonSettings::UserDefaults> standard =
        std::make_shared<CommonSettings::UserDefaults>(folder + QStringLiteral("/standard.conf"));
    std::shared_ptr<ModelContainer> container = DatabaseMigrator::openFullContainer(
        folder + QStringLiteral("/personal.sqlite"), folder + QStringLiteral("/cache.sqlite"));
    std::shared_ptr<ModelContext> mainContext = std::make_shared<ModelContext>(container);
    std::shared_ptr<LifetimeStatsStore> store = std::make_shared<LifetimeStatsStore>(container, defaults);
    QString recordingsFolder = folder + QStringLiteral("/recordings");
    std::unique_ptr<RecordingHistoryManager> recordings = std::make_unique<RecordingHistoryManager>(
        QStringList{recordingsFolder}, RecordingFileWriter::Operations::live(),
        RecordingHistoryManager::Migration{}, std::nullopt);

    QDateTime now = QDateTime(QDate(2026, 12, 18), QTime(9, 0), Qt::UTC);
    // Every wait the service asked for; a wait blocks while `sleepGate` is set and unsettled.
    QList<std::chrono::milliseconds> slept;
    std::shared_ptr<CommonKit::Completion<bool>> sleepGate;
    std::function<QCoro::Task<>()> afterAggregation;
    std::function<QCoro::Task<>()> afterIOSFoldStep;
    QList<std::chrono::milliseconds> foldDelays;
    OrvoEchoUsageStore::LockClock echoLockClock = OrvoEchoUsageStore::LockClock::system();

    std::unique_ptr<InterProcessChannel> mainChannel;
    std::unique_ptr<InterProcessChannel> helperChannel;
    QList<std::pair<QString, std::optional<QString>>> heard;
    std::unique_ptr<StatsService> service;

    StatsService& make(QList<std::chrono::milliseconds> delays = {},
                       std::optional<QString> lock = std::nullopt) {
        StatsService::Configuration configuration;
        configuration.defaults = defaults;
        configuration.standardDefaults = standard;
        configuration.statsChangedNotificationName = notificationName;
        configuration.statsLockURL = lock.value_or(lockPath);
        configuration.lifetimeStatsRecoveryDelays = std::move(delays);
        configuration.iosLifetimeFoldRetryDelays = foldDelays;
        configuration.orvoEchoUsageLockClock = echoLockClock;
        configuration.sleep = [this](std::chrono::milliseconds duration,
                                     CommonKit::CancellationToken) -> QCoro::Task<> {
            slept.append(duration);
            if (const auto gate = sleepGate)
                co_await CommonKit::Completion<bool>::Awaiter(gate);
        };
        configuration.now = [this] { return now; };
        configuration.recordings = recordings.get();
        configuration.afterAggregation = [this]() -> QCoro::Task<> {
            if (afterAggregation)
                co_await afterAggregation();
        };
        configuration.afterIOSFoldStep = [this]() -> QCoro::Task<> {
            if (afterIOSFoldStep)
                co_await afterIOSFoldStep();
        };
        service = std::make_unique<StatsService>(std::move(configuration));
        return *service;
    }

    // The helper's end: every ".statsChanged" and the sentinel, in order.
    // The service, announcing its changes on the main program's channel (listen() first).
    StatsService& makeAnnouncing() {
        StatsService& made = make();
        made.setAnnouncementChannel(mainChannel.get());
        return made;
    }
    bool listen() {
        mainChannel = std::make_unique<InterProcessChannel>(InterProcessChannel::Role::mainApplication,
                                                            privateConnection(QStringLiteral("stats-main")));
        helperChannel = std::make_unique<InterProcessChannel>(
            InterProcessChannel::Role::helperApplication, privateConnection(QStringLiteral("stats-helper")));
        QObject::connect(
            helperChannel.get(), &InterProcessChannel::received, helperChannel.get(),
            [this](const QString& name, const std::optional<QString>& object, const QVariantMap&) {
                heard.append({name, object});
            });
        return mainChannel->isRegistered() && helperChannel->isRegistered();
    }
    // Announcements heard up to now: a sentinel sent after them on the same connection arrives last.
    qsizetype announcements() {
        const qsizetype before = heard.size();
        mainChannel->post(sentinelName);
        if (!QTest::qWaitFor([&] { return heard.size() > before && heard.last().first == sentinelName; }))
            return -1;
        qsizetype count = 0;
        for (const auto& [name, object] : heard)
            count += name == notificationName && object == QStringLiteral("mainApp") ? 1 : 0;
        return count;
    }

    // The one-time flags of a program that already ran, and a recalculation `secondsAgo` before now.
    void markConfigured(qint64 secondsAgo, bool clamped = true) {
        standard->set(true, QStringLiteral("statsMigratedFromUsageStats"));
        defaults->set(QVariantMap{{QStringLiteral("stats.dictationCountersMigrated.v1"), true},
                                  {QStringLiteral("stats.sanitizedDuration.v1"), true},
                                  {QStringLiteral("stats.clampedStoredDurations.v1"), clamped},
                                  {QStringLiteral("stats.lastRecalculateDate"), now.addSecs(-secondsAgo)}});
    }

    std::shared_ptr<TranscriptionRecord> record(qint64 words, std::optional<double> duration = 10.0,
                                                std::optional<QString> status = std::nullopt,
                                                std::optional<QString> mode = std::nullopt) {
        auto made = std::make_shared<TranscriptionRecord>(
            QUuid::createUuid(), QStringLiteral("words"), std::nullopt, QStringLiteral("Direct"),
            std::nullopt, duration, std::move(mode), std::nullopt);
        made->wordCount = words;
        made->status = std::move(status);
        return made;
    }
    // Saves the records in a context of their own; their identifiers.
    QList<QUuid> save(const std::vector<std::shared_ptr<TranscriptionRecord>>& records) {
        ModelContext context(container);
        QList<QUuid> ids;
        for (const auto& made : records) {
            context.insert(made);
            ids.append(made->id);
        }
        context.save();
        return ids;
    }
    // A record whose recording `file` exists in the recordings folder.
    std::shared_ptr<TranscriptionRecord> withRecording(qint64 words, const QString& file) {
        auto made = record(words);
        made->audioFilename = FieldEncryptor::encrypt(file);
        QDir().mkpath(recordingsFolder);
        StoreTestSupport::writeFile(recordingsFolder + QLatin1Char('/') + file, QByteArray(16, 'a'));
        return made;
    }

    void setCounters(const StatsAggregates& aggregates) {
        SharedStatsCounters::from(aggregates).write(*defaults);
    }
    SharedStatsCounters counters() {
        defaults->synchronize();
        return SharedStatsCounters::read(*defaults);
    }
    qint64 storedRecords() {
        ModelContext context(container);
        return context.fetchCount<TranscriptionRecord>();
    }
    std::optional<LifetimeStatsSnapshot> lifetimeRow() {
        ModelContext context(container);
        const auto state = LifetimeStatsStore::fetchState(context, LifetimeStatsState::totalsKey);
        return state ? std::optional(state->snapshot()) : std::nullopt;
    }
    void removeLifetimeRow() {
        ModelContext context(container);
        if (const auto state = LifetimeStatsStore::fetchState(context, LifetimeStatsState::totalsKey)) {
            context.remove(state);
            context.save();
        }
    }

    // Configures with `policy` and waits for the preparation and the maintenance it started.
    void configureAndSettle(LifetimeStatsPolicy policy) {
        service->configure(mainContext, std::move(policy), true);
        settle();
    }
    void settle() {
        TestSupport::await(service->lifetimePreparationTask().finished());
        TestSupport::await(service->maintenanceTask().finished());
    }
};

} // namespace StatsServiceTesting
