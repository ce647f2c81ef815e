#include "StoreTestSupport.h"

#include <Shared/Config/AppConfig.h>
#include <Shared/Database/DatabaseMigrator.h>
#include <Shared/Database/LinuxDatabaseUpgradeCoordinator.h>
#include <Shared/InterProcess/InterProcessChannel.h>
#include <Shared/Models/DictionaryProfile.h>
#include <Shared/Models/TranscriptionRecord.h>
#include <Shared/Persistence/ModelContext.h>
#include <TestSupport/TestMain.h>

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QFileInfo>
#include <QProcess>

#include <csignal>

using namespace OrvoKeyboard;

Q_DECLARE_METATYPE(OrvoKeyboard::LinuxDatabaseUpgradeRole)

namespace {

const QString identity = QStringLiteral("coordinator");

QProcessEnvironment childEnvironment() {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("ORVO_CHILD_IDENTITY"), identity);
    return environment;
}

// A helper process that owns the helper's bus name until it is stopped.
std::unique_ptr<QProcess> startHelper(bool ignoreTerminate) {
    auto helper = std::make_unique<QProcess>();
    helper->setProcessEnvironment(childEnvironment());
    helper->start(QStringLiteral(ORVO_STORE_TEST_CHILD),
                  ignoreTerminate ? QStringList{QStringLiteral("helper"), QStringLiteral("ignore-term")}
                                  : QStringList{QStringLiteral("helper")});
    if (!helper->waitForStarted() || !helper->waitForReadyRead(90000) ||
        helper->readLine().trimmed() != QByteArray("ready"))
        return nullptr;
    return helper;
}

} // namespace

class tst_UpgradeCoordinator : public QObject {
    Q_OBJECT

    QString m_folder;
    std::shared_ptr<CommonSettings::UserDefaults> defaults() { return AppConfig::sharedDefaults(); }
    QString lockPath() const { return m_folder + QStringLiteral("/schema-upgrade.lock"); }

private Q_SLOTS:
    void initTestCase() {
        StoreTestSupport::useTestIdentity(identity);
        m_folder = StoreTestSupport::freshFolder(QStringLiteral("coordinator"));
    }
    void init() {
        ORVO_REQUIRE_SERVICE(TestSupport::Service::SessionBus);
        defaults()->removeObject(LinuxDatabaseUpgradeCoordinator::upgradeMarkerKey);
    }

    void marker_data() {
        QTest::addColumn<qint64>("marker");
        QTest::addColumn<LinuxDatabaseUpgradeRole>("role");
        QTest::addColumn<bool>("helperStops");
        QTest::addColumn<bool>("openSucceeds");
        QTest::addColumn<bool>("stopAsked");
        QTest::addColumn<bool>("opened");
        QTest::addColumn<qint64>("markerAfter");
        const auto main = LinuxDatabaseUpgradeRole::mainApplication;
        const auto helper = LinuxDatabaseUpgradeRole::helperApplication;
        QTest::newRow("first install") << qint64(0) << main << true << true << true << true << qint64(2);
        QTest::newRow("helper will not stop")
            << qint64(1) << main << false << true << true << false << qint64(1);
        QTest::newRow("open fails") << qint64(0) << main << true << false << true << false << qint64(0);
        QTest::newRow("already upgraded") << qint64(2) << main << false << true << false << true << qint64(2);
        QTest::newRow("newer marker") << qint64(5) << main << true << true << false << true << qint64(5);
        QTest::newRow("helper opens first")
            << qint64(0) << helper << false << true << false << true << qint64(2);
        QTest::newRow("helper open fails")
            << qint64(1) << helper << true << false << false << false << qint64(1);
    }
    void marker() {
        QFETCH(qint64, marker);
        QFETCH(LinuxDatabaseUpgradeRole, role);
        QFETCH(bool, helperStops);
        QFETCH(bool, openSucceeds);
        if (marker != 0)
            defaults()->set(marker, LinuxDatabaseUpgradeCoordinator::upgradeMarkerKey);
        bool stopAsked = false;
        bool openRan = false;
        const bool opened = LinuxDatabaseUpgradeCoordinator::coordinateFirstOpen(
            role, defaults(), lockPath(),
            [&] {
                stopAsked = true;
                return helperStops;
            },
            [&] {
                openRan = true;
                return openSucceeds;
            });
        QTEST(stopAsked, "stopAsked");
        QTEST(opened, "opened");
        QCOMPARE(openRan, !stopAsked || helperStops);
        QTEST(defaults()->integer(LinuxDatabaseUpgradeCoordinator::upgradeMarkerKey), "markerAfter");
        QCOMPARE(StoreTestSupport::modeOf(lockPath()), 0600u);
    }

    void typedResultCarriesTheOpenedValue() {
        const auto result = LinuxDatabaseUpgradeCoordinator::coordinateFirstOpen<int>(
            LinuxDatabaseUpgradeRole::helperApplication, defaults(), lockPath(), [] { return true; },
            [] { return std::optional<int>(42); });
        QCOMPARE(result, 42);
    }

    // A caller that must not block takes the lock itself and hands it over once it holds it.
    void heldLockIsHandedOver() {
        std::optional<CommonKit::FileLock> other = CommonKit::FileLock::acquire(lockPath());
        QVERIFY(other && other->isHeld());
        QVERIFY(!LinuxDatabaseUpgradeCoordinator::tryLock(lockPath()));
        other->release();
        std::optional<CommonKit::FileLock> held = LinuxDatabaseUpgradeCoordinator::tryLock(lockPath());
        QVERIFY(held && held->isHeld());
        bool lockedDuringOpen = false;
        QVERIFY(LinuxDatabaseUpgradeCoordinator::coordinateFirstOpen(
            LinuxDatabaseUpgradeRole::helperApplication, defaults(), std::move(*held), [] { return false; },
            [&] {
                lockedDuringOpen =
                    !CommonKit::FileLock::acquire(lockPath(), CommonKit::FileLock::Wait::nonBlocking);
                return true;
            }));
        QVERIFY(lockedDuringOpen);
        QCOMPARE(defaults()->integer(LinuxDatabaseUpgradeCoordinator::upgradeMarkerKey), 2);
        // Released once the open is over.
        QVERIFY(LinuxDatabaseUpgradeCoordinator::tryLock(lockPath()));
    }

    void lockThatCannotBePreparedThrows() {
        const QString file = m_folder + QStringLiteral("/plain-file");
        QFile plain(file);
        QVERIFY(plain.open(QIODevice::WriteOnly));
        plain.close();
        QVERIFY_THROWS_EXCEPTION(CommonKit::Error, LinuxDatabaseUpgradeCoordinator::tryLock(
                                                       file + QStringLiteral("/schema-upgrade.lock")));
        QVERIFY(!LinuxDatabaseUpgradeCoordinator::coordinateFirstOpen(
            LinuxDatabaseUpgradeRole::helperApplication, defaults(),
            file + QStringLiteral("/schema-upgrade.lock"), [] { return true; }, [] { return true; }));
    }

    void twoProcessesOpenOneAfterTheOther() {
        const QString log = m_folder + QStringLiteral("/spans.log");
        QFile::remove(log);
        QCOMPARE(StoreTestSupport::runContending(
                     identity, lockPath(),
                     {QStringLiteral("schema-lock"), lockPath(), log, QStringLiteral("200")}, 2),
                 (QList<int>{0, 0}));
        QFile spans(log);
        QVERIFY(spans.open(QIODevice::ReadOnly));
        const QList<QByteArray> lines = spans.readAll().trimmed().split('\n');
        QCOMPARE(lines.size(), 4);
        // Each open ends before the other begins.
        QCOMPARE(lines[0].mid(6), lines[1].mid(4));
        QCOMPARE(lines[2].mid(6), lines[3].mid(4));
        QVERIFY(lines[0].startsWith("begin") && lines[1].startsWith("end") && lines[2].startsWith("begin"));
        QCOMPARE(defaults()->integer(LinuxDatabaseUpgradeCoordinator::upgradeMarkerKey), 2);
    }

    // The helper upgrades first while this program holds the copy of an earlier read: the marker it
    // wrote is what this program acts on, so it neither stops the helper nor runs the upgrade again.
    void aMarkerTheOtherProgramWroteIsReadAfresh() {
        QCOMPARE(defaults()->integer(LinuxDatabaseUpgradeCoordinator::upgradeMarkerKey), 0);
        const QString log = m_folder + QStringLiteral("/helper-first.log");
        QFile::remove(log);
        QProcess helper;
        helper.setProcessEnvironment(childEnvironment());
        helper.start(QStringLiteral(ORVO_STORE_TEST_CHILD),
                     {QStringLiteral("schema-lock"), lockPath(), log, QStringLiteral("0")});
        QVERIFY(helper.waitForFinished(90000));
        QCOMPARE(helper.exitCode(), 0);

        bool stopAsked = false;
        QVERIFY(LinuxDatabaseUpgradeCoordinator::coordinateFirstOpen(
            LinuxDatabaseUpgradeRole::mainApplication, defaults(), lockPath(),
            [&] {
                stopAsked = true;
                return true;
            },
            [] { return true; }));
        QVERIFY(!stopAsked);
        QCOMPARE(defaults()->integer(LinuxDatabaseUpgradeCoordinator::upgradeMarkerKey), 2);
    }

    // A helper is asked to quit first and forced only when it does not: the one that quits when asked
    // ends of the request (SIGTERM), the one that ignores it is ended by force (SIGKILL).
    void runningHelperIsAskedToQuit_data() {
        QTest::addColumn<bool>("ignoresTerminate");
        QTest::addColumn<int>("endedBy");
        QTest::newRow("quits when asked") << false << int(SIGTERM);
        QTest::newRow("ignores the request and is forced") << true << int(SIGKILL);
    }
    void runningHelperIsAskedToQuit() {
        QFETCH(bool, ignoresTerminate);
        QFETCH(int, endedBy);
        auto helper = startHelper(ignoresTerminate);
        QVERIFY(helper);
        QVERIFY(LinuxDatabaseUpgradeCoordinator::stopRunningHelper());
        QVERIFY(helper->waitForFinished(10000));
        QCOMPARE(helper->exitStatus(), QProcess::CrashExit);
        // A process ended by a signal reports the signal as its exit code.
        QCOMPARE(helper->exitCode(), endedBy);
        QVERIFY(!QDBusConnection::sessionBus().interface()->isServiceRegistered(
            InterProcessChannel::busName(InterProcessChannel::Role::helperApplication)));
    }

    void mainProgramStopsTheHelperBeforeTheUpgrade() {
        auto helper = startHelper(false);
        QVERIFY(helper);
        const QString helperName = InterProcessChannel::busName(InterProcessChannel::Role::helperApplication);
        bool helperGoneAtOpen = false;
        QVERIFY(LinuxDatabaseUpgradeCoordinator::coordinateFirstOpen(
            LinuxDatabaseUpgradeRole::mainApplication, defaults(), lockPath(),
            LinuxDatabaseUpgradeCoordinator::stopRunningHelper, [&] {
                helperGoneAtOpen =
                    !QDBusConnection::sessionBus().interface()->isServiceRegistered(helperName);
                return true;
            }));
        QVERIFY(helperGoneAtOpen);
        QVERIFY(helper->state() == QProcess::NotRunning || helper->waitForFinished(10000));
    }

    // The whole first open at the standard places: the legacy store moves into the store folder, the
    // container opens over it, the migrations run and the marker advances.
    void firstOpenMovesOpensAndMigrates() {
        const auto move = DatabaseMigrator::standardFileMigrations().first();
        defaults()->removeObject(move.flagKey);
        defaults()->removeObject(DatabaseMigrator::schemaVersionKey);
        {
            ModelContext legacy(
                DatabaseMigrator::openFullContainer(move.from, m_folder + QStringLiteral("/c")));
            legacy.insert(std::make_shared<TranscriptionRecord>(
                QUuid::createUuid(), QStringLiteral("kept"), std::nullopt, QStringLiteral("Direct"),
                std::nullopt, std::nullopt, std::nullopt, std::nullopt));
            legacy.save();
        }
        const auto container =
            LinuxDatabaseUpgradeCoordinator::openSharedStore(LinuxDatabaseUpgradeRole::helperApplication);
        QVERIFY(container);
        QVERIFY(!QFileInfo::exists(move.from));
        QVERIFY(QFileInfo::exists(AppConfig::sharedDatabaseURL()));
        ModelContext context(container);
        QCOMPARE(context.fetch<TranscriptionRecord>().front()->text, QStringLiteral("kept"));
        QCOMPARE(context.fetchCount<DictionaryProfile>(), 1);
        QVERIFY(defaults()->boolValue(move.flagKey));
        QCOMPARE(DatabaseMigrator::persistedSchemaVersion(), 7);
        QCOMPARE(defaults()->integer(LinuxDatabaseUpgradeCoordinator::upgradeMarkerKey), 2);
    }

    void thisProcessIsNeverStopped() {
        // This process owns the helper's name itself.
        InterProcessChannel channel(InterProcessChannel::Role::helperApplication);
        QVERIFY(channel.isRegistered());
        QVERIFY(LinuxDatabaseUpgradeCoordinator::stopRunningHelper());
    }
};

ORVO_TEST_MAIN(tst_UpgradeCoordinator)
#include "tst_UpgradeCoordinator.moc"
