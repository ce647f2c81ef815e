#include "StatsCommitChild.h"

#include <CommonSettings/UserDefaults.h>
#include <Shared/Database/DatabaseMigrator.h>
#include <Shared/Models/TranscriptionRecord.h>
#include <Shared/Persistence/ModelContext.h>
#include <Shared/Statistics/LifetimeStatsMigrationActor.h>
#include <Shared/Statistics/LifetimeStatsPolicy.h>
#include <Shared/Statistics/LifetimeStatsReviewEvidence.h>
#include <Shared/Statistics/LifetimeStatsStore.h>
#include <Shared/Statistics/OrvoEchoUsageStore.h>
#include <Shared/Statistics/SharedHistoryStatsMutationCoordinator.h>
#include <Shared/Statistics/SharedStatsMutationCoordinator.h>

#include <QCoreApplication>
#include <QFile>
#include <QRandomGenerator>

#include <cstdio>

using namespace OrvoKeyboard;

namespace StatsCommitChild {
namespace {

std::shared_ptr<ModelContainer> openStore(const QString& folder) {
    return DatabaseMigrator::openFullContainer(folder + QStringLiteral("/personal.sqlite"),
                                               folder + QStringLiteral("/cache.sqlite"));
}

QString lockIn(const QString& folder) {
    return folder + QStringLiteral("/stats-mutation.lock");
}

std::optional<QString> failedStatus(QRandomGenerator& random) {
    return random.bounded(2) ? QStringLiteral("error") : QStringLiteral("cancelled");
}

// Durations in half seconds, some above the cap, so that every sum is exact in any order.
std::shared_ptr<TranscriptionRecord> newRecord(QRandomGenerator& random) {
    auto record = std::make_shared<TranscriptionRecord>(
        QUuid::createUuid(), QStringLiteral("w"), std::nullopt, QStringLiteral("Direct"), std::nullopt,
        random.bounded(1400) / 2.0,
        random.bounded(5) == 0 ? std::optional(QStringLiteral("edit")) : std::nullopt, std::nullopt);
    record->wordCount = random.bounded(60);
    if (random.bounded(4) == 0)
        record->status = failedStatus(random);
    return record;
}

} // namespace

int commitChanges(const QString& folder, int count) {
    try {
        const auto container = openStore(folder);
        const auto defaults =
            std::make_shared<CommonSettings::UserDefaults>(folder + QStringLiteral("/shared.conf"));
        const auto store = std::make_shared<LifetimeStatsStore>(container, defaults);
        const auto policy = LifetimeStatsPolicy::enabled(store);
        ModelContext context(container);
        QRandomGenerator random{quint32(QCoreApplication::applicationPid())};
        std::vector<std::shared_ptr<TranscriptionRecord>> mine;
        int changed = 0;
        for (int i = 0; i < count; ++i) {
            const int kind = mine.empty() ? 0 : int(random.bounded(3));
            std::shared_ptr<TranscriptionRecord> record;
            if (kind == 0) {
                record = newRecord(random);
                context.insert(record);
                mine.push_back(record);
            } else {
                record = mine[random.bounded(quint32(mine.size()))];
                if (kind == 1) {
                    // A retry: a success with the words it found this time.
                    record->status.reset();
                    record->wordCount = random.bounded(60);
                } else {
                    record->status = failedStatus(random);
                }
            }
            const auto result = SharedHistoryStatsMutationCoordinator::commit(
                *defaults, lockIn(folder), container, context, {record}, policy,
                SharedHistoryStatsMutationCoordinator::LifetimeFoldStrategy::deferred,
                [&context] { context.save(); });
            changed += result.statsChanged ? 1 : 0;
            if (result.lifetimeFoldPending) {
                SharedStatsMutationCoordinator::performFileLocked(
                    lockIn(folder), [&store] { return store->foldPendingMutationsWithResultAssumingLock(); });
            }
        }
        QFile file(folder + QStringLiteral("/changed-") +
                   QString::number(QCoreApplication::applicationPid()));
        if (!file.open(QIODevice::WriteOnly))
            return 3;
        file.write(QByteArray::number(changed));
        return 0;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "stats commits failed: %s\n", error.what());
        return 3;
    }
}

int commitDictation(const QString& folder, qint64 words, const QString& how) {
    try {
        const auto container = openStore(folder);
        const auto defaults =
            std::make_shared<CommonSettings::UserDefaults>(folder + QStringLiteral("/shared.conf"));
        const auto store = std::make_shared<LifetimeStatsStore>(container, defaults);
        ModelContext context(container);
        auto record = std::make_shared<TranscriptionRecord>(QUuid::createUuid(), QStringLiteral("w"),
                                                            std::nullopt, QStringLiteral("Direct"),
                                                            std::nullopt, 10.0, std::nullopt, std::nullopt);
        record->wordCount = words;
        context.insert(record);
        const auto save = [&context] { context.save(); };
        if (how == QLatin1String("plain")) {
            SharedHistoryStatsMutationCoordinator::commit(*defaults, lockIn(folder), container, {record},
                                                          save);
            return 0;
        }
        const bool staged = how == QLatin1String("staged");
        SharedHistoryStatsMutationCoordinator::commit(
            *defaults, lockIn(folder), container, context, {record},
            staged ? LifetimeStatsPolicy::stagedIOS(store) : LifetimeStatsPolicy::enabled(store),
            SharedHistoryStatsMutationCoordinator::LifetimeFoldStrategy::deferred, save);
        if (!staged) {
            SharedStatsMutationCoordinator::performFileLocked(
                lockIn(folder), [&store] { return store->foldPendingMutationsWithResultAssumingLock(); });
        }
        return 0;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "stats dictation failed: %s\n", error.what());
        return 3;
    }
}

int recordEchoReply(const QString& folder, qint64 words) {
    OrvoEchoUsageStore store(
        std::make_shared<CommonSettings::UserDefaults>(folder + QStringLiteral("/shared.conf")),
        folder + QLatin1Char('/') + OrvoEchoUsageStore::lockFileName);
    const OrvoEchoUsageStore::RecordResult result =
        store.record(QUuid::createUuid(), words, [] { return QDateTime::currentDateTimeUtc(); });
    return result.counted ? 0 : 3;
}

int prepareLifetime(const QString& folder) {
    try {
        CommonSettings::UserDefaults defaults(folder + QStringLiteral("/shared.conf"));
        LifetimeStatsMigrationActor(openStore(folder))
            .prepare(LifetimeStatsReviewEvidence::read(defaults), lockIn(folder));
        return 0;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "lifetime preparation failed: %s\n", error.what());
        return 3;
    }
}

} // namespace StatsCommitChild
