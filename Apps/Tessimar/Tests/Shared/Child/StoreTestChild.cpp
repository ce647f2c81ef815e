// A second process for the store tests: it contends for the cross-process locks, owns the helper's bus
// name, and uses field encryption against a keyring of its own.
//
//   StoreTestChild encrypt <text>                         prints the stored form
//   StoreTestChild decrypt <stored>                       prints the text; exit 4 when it cannot be read
//   StoreTestChild seed-history <store>                   a store with one record of sealed legacy blobs
//   StoreTestChild minimize <store>                       runs the migrations from version 2; prints the
//                                                         stored version and "kept" or "cleared" (blobs)
//   StoreTestChild schema-lock <lock> <log> <holdMs>      one coordinated first open that logs its span
//   StoreTestChild legacy-move                            the standard legacy store move
//   StoreTestChild helper [ignore-term]                   owns the helper's bus name until killed
//   StoreTestChild stats-commits <folder> <count>         history commits with their statistics
//   StoreTestChild stats-dictation <folder> <words> [how] one new dictation committed with its statistics
//   StoreTestChild prepare-lifetime <folder>              prepares the lifetime totals
//   StoreTestChild echo-record <folder> <words>           records one echo-assistant reply
//   StoreTestChild hold-lock <lock>                       holds the advisory lock, prints "held", until
//   killed StoreTestChild activate <bus name>                    one instance per session: prints "primary"
//   and
//                                                         "reopen" per activation until killed, or
//                                                         "activated" / "failed" and ends
//
// The identity comes from ORVO_CHILD_IDENTITY, so it matches the test that started it.

#include "StatsCommitChild.h"

#include <CommonKit/BundleInfo.h>
#include <CommonKit/FileLock.h>
#include <Shared/Config/AppConfig.h>
#include <Shared/Database/DatabaseMigrator.h>
#include <Shared/Database/LinuxDatabaseUpgradeCoordinator.h>
#include <Shared/InterProcess/InterProcessChannel.h>
#include <Shared/InterProcess/SingleInstanceActivation.h>
#include <Shared/Models/TranscriptionRecord.h>
#include <Shared/Persistence/ModelContext.h>
#include <Shared/Security/FieldEncryptor.h>

#include <QCoreApplication>
#include <QFile>
#include <QThread>

#include <csignal>
#include <cstdio>
#include <unistd.h>

using namespace OrvoKeyboard;

namespace {

void appendLine(const QString& path, const QString& line) {
    QFile file(path);
    file.open(QIODevice::Append);
    file.write((line + QLatin1Char('\n')).toUtf8());
}

int usage() {
    std::fputs("usage: StoreTestChild "
               "encrypt|decrypt|seed-history|minimize|schema-lock|legacy-move|helper|stats-commits|prepare-"
               "lifetime|activate "
               "...\n",
               stderr);
    return 2;
}

QString cacheBeside(const QString& store) {
    return store + QStringLiteral(".cache");
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    if (args.isEmpty())
        return usage();
    CommonKit::BundleInfo::setMain(
        {QStringLiteral("org.orvokeyboard.tests.") +
             qEnvironmentVariable("ORVO_CHILD_IDENTITY", QStringLiteral("child")),
         QStringLiteral("1.0.0"),
         QStringLiteral("1"),
         {{QStringLiteral("KeychainAccessGroup"), QStringLiteral("org.orvokeyboard.tests.shared")}}});

    const QString& mode = args.first();
    if (mode == QLatin1String("encrypt") && args.size() == 2) {
        try {
            std::printf("%s\n", qPrintable(FieldEncryptor::encrypt(args[1]).value_or(QString())));
            return 0;
        } catch (const std::exception& error) {
            std::fprintf(stderr, "encrypt failed: %s\n", error.what());
            return 3;
        }
    }
    if (mode == QLatin1String("decrypt") && args.size() >= 2) {
        for (const QString& value : args.mid(1)) {
            const auto text = FieldEncryptor::decrypt(value);
            if (!text)
                return 4;
            std::printf("%s\n", qPrintable(*text));
        }
        return 0;
    }
    if (mode == QLatin1String("hold-lock") && args.size() == 2) {
        // Holds the lock until killed, as a program that died mid-pass would have.
        const auto lock = CommonKit::FileLock::acquire(args[1]);
        std::printf("held\n");
        std::fflush(stdout);
        for (;;)
            ::pause();
    }
    if (mode == QLatin1String("migrate-key")) {
        FieldEncryptor::migrateKeychainToSharedIfNeeded();
        std::printf(AppConfig::sharedDefaults()->boolValue(FieldEncryptor::migratedToSharedKey)
                        ? "migrated\n"
                        : "deferred\n");
        return 0;
    }
    if (mode == QLatin1String("seed-history") && args.size() == 2) {
        ModelContext context(DatabaseMigrator::openFullContainer(args[1], cacheBeside(args[1])));
        auto record = std::make_shared<TranscriptionRecord>(
            QUuid::createUuid(), QStringLiteral("plain words"), std::nullopt, QStringLiteral("Direct"),
            std::nullopt, std::nullopt, std::nullopt, std::nullopt);
        record->context = FieldEncryptor::encrypt(
            QStringLiteral(R"({"bundleId":"org.kde.kate","appName":"Kate","appType":"ide"})"));
        record->processingMeta = FieldEncryptor::encrypt(QStringLiteral(R"({"refineKind":"dictation"})"));
        context.insert(record);
        context.save();
        return 0;
    }
    if (mode == QLatin1String("minimize") && args.size() == 2) {
        AppConfig::sharedDefaults()->set(qint64(2), DatabaseMigrator::schemaVersionKey);
        const auto container = DatabaseMigrator::createModelContainer(args[1], cacheBeside(args[1]));
        if (!container)
            return 1;
        DatabaseMigrator::runSchemaMigrations(container, args[1]);
        const auto records = ModelContext(container).fetch<TranscriptionRecord>();
        if (records.size() != 1)
            return 1;
        std::printf("%lld %s\n", static_cast<long long>(DatabaseMigrator::persistedSchemaVersion()),
                    records.front()->context ? "kept" : "cleared");
        return 0;
    }
    if (mode == QLatin1String("schema-lock") && args.size() == 4) {
        const QString log = args[2];
        const int holdMs = args[3].toInt();
        const bool opened = LinuxDatabaseUpgradeCoordinator::coordinateFirstOpen(
            LinuxDatabaseUpgradeRole::helperApplication, AppConfig::sharedDefaults(), args[1],
            [] { return true; },
            [&] {
                appendLine(log, QStringLiteral("begin %1").arg(::getpid()));
                QThread::msleep(holdMs);
                appendLine(log, QStringLiteral("end %1").arg(::getpid()));
                return true;
            });
        return opened ? 0 : 1;
    }
    if (mode == QLatin1String("legacy-move")) {
        for (const auto& migration : DatabaseMigrator::standardFileMigrations())
            DatabaseMigrator::migrate(migration);
        return 0;
    }
    if (mode == QLatin1String("helper")) {
        if (args.value(1) == QLatin1String("ignore-term"))
            std::signal(SIGTERM, SIG_IGN);
        InterProcessChannel channel(InterProcessChannel::Role::helperApplication);
        std::printf(channel.isRegistered() ? "ready\n" : "not-registered\n");
        std::fflush(stdout);
        return app.exec();
    }
    if (mode == QLatin1String("stats-commits") && args.size() == 3)
        return StatsCommitChild::commitChanges(args[1], args[2].toInt());
    if (mode == QLatin1String("stats-dictation") && (args.size() == 3 || args.size() == 4))
        return StatsCommitChild::commitDictation(args[1], args[2].toLongLong(),
                                                 args.size() == 4 ? args[3] : QStringLiteral("enabled"));
    if (mode == QLatin1String("echo-record") && args.size() == 3)
        return StatsCommitChild::recordEchoReply(args[1], args[2].toLongLong());
    if (mode == QLatin1String("prepare-lifetime") && args.size() == 2)
        return StatsCommitChild::prepareLifetime(args[1]);
    if (mode == QLatin1String("activate") && args.size() == 2) {
        SingleInstanceActivation activation(args[1]);
        QObject::connect(&activation, &SingleInstanceActivation::reopenRequested, [] {
            std::printf("reopen\n");
            std::fflush(stdout);
        });
        const SingleInstanceActivation::Outcome outcome = activation.claim();
        const char* const words[] = {"primary\n", "activated\n", "failed\n"};
        std::printf("%s", words[int(outcome)]);
        std::fflush(stdout);
        return outcome == SingleInstanceActivation::Outcome::primary ? app.exec() : 0;
    }
    return usage();
}
