#include "ForeignBusClient.h"

#include <CommonKit/BundleInfo.h>
#include <CommonKit/FileLock.h>
#include <CommonKit/UuidText.h>
#include <CommonSettings/UserDefaults.h>
#include <Shared/Config/AppConfig.h>
#include <Shared/Config/ProgramBundleInfo.h>
#include <Shared/Config/ServiceOriginOverride.h>
#include <Shared/InterProcess/InterProcessChannel.h>
#include <Shared/InterProcess/SingleInstanceActivation.h>
#include <Shared/Security/FieldEncryptor.h>
#include <TestSupport/PrivateBus.h>
#include <TestSupport/PrivateSession.h>
#include <TestSupport/PrivateXDisplay.h>
#include <TestSupport/RefusingPort.h>
#include <TestSupport/TestMain.h>

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTest>
#include <QUuid>

#include <App/HelperProgram.h>
#include <csignal>

using OrvoKeyboard::AppConfig;
using OrvoKeyboard::InterProcessChannel;

namespace {

struct Received {
    QString name;
    std::optional<QString> object;
    QVariantMap userInfo;
};

QString newIdentifier() {
    return CommonKit::uuidText(QUuid::createUuid());
}

} // namespace

// The real OrvoKeyboardHelper program, on a bus and an X display of this test's own, with every service
// address pointing at a port that refuses connections.
class tst_HelperProgram : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<TestSupport::PrivateBus> m_bus;
    TestSupport::RefusingPort m_refusingPort;
    QDBusConnection m_connection{QString()};
    QString m_helperName;
    // A helper whose store is ready, started by the first test that needs one and ended by the quit test,
    // with the main program's channel it answers.
    std::unique_ptr<QProcess> m_readyHelper;
    std::unique_ptr<InterProcessChannel> m_mainProgram;
    QList<Received> m_received;

    QString lockPath() const {
        return QFileInfo(AppConfig::sharedDatabaseURL())
            .dir()
            .filePath(QStringLiteral("schema-upgrade.lock"));
    }

    QProcessEnvironment helperEnvironment() const {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), m_bus->address());
        environment.insert(QStringLiteral("DISPLAY"), TestSupport::PrivateXDisplay::forThisProgram().name());
        environment.remove(QStringLiteral("ORVO_UNIT_TEST"));
        // The program ends with its process-long tasks (the periodic token refresh, a waiting retry)
        // suspended, as every program's event loop does; their frames are no leak to report.
        environment.insert(QStringLiteral("ASAN_OPTIONS"), environment.value(QStringLiteral("ASAN_OPTIONS")) +
                                                               QStringLiteral(":detect_leaks=0"));
        QJsonObject origins;
        const QString refusing = QStringLiteral("http://127.0.0.1:%1").arg(m_refusingPort.port());
        for (const QString& key : OrvoKeyboard::ServiceOriginOverride::keys())
            origins.insert(key, refusing);
        environment.insert(OrvoKeyboard::ServiceOriginOverride::environmentVariable,
                           QString::fromUtf8(QJsonDocument(origins).toJson(QJsonDocument::Compact)));
        return environment;
    }

    std::unique_ptr<QProcess> startHelper() const {
        auto helper = std::make_unique<QProcess>();
        helper->setProgram(QStringLiteral(ORVO_HELPER_PROGRAM));
        helper->setProcessEnvironment(helperEnvironment());
        helper->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        helper->start();
        return helper;
    }

    bool helperOwnsItsName() const { return m_connection.interface()->isServiceRegistered(m_helperName); }

    bool startReadyHelper() {
        if (m_readyHelper)
            return true;
        m_mainProgram =
            std::make_unique<InterProcessChannel>(InterProcessChannel::Role::mainApplication, m_connection);
        if (!m_mainProgram->isRegistered())
            return false;
        connect(m_mainProgram.get(), &InterProcessChannel::received, this,
                [this](const QString& name, const std::optional<QString>& object, const QVariantMap& info) {
                    m_received.append({name, object, info});
                });
        m_readyHelper = startHelper();
        // The helper says that its store is ready in the turn that starts its services, so it hears every
        // request sent from now on.
        return QTest::qWaitFor([this] { return !received(AppConfig::statsChangedNotification()).isEmpty(); },
                               60'000);
    }

    QList<Received> received(const QString& name) const {
        QList<Received> found;
        for (const Received& notification : m_received)
            if (notification.name == name)
                found.append(notification);
        return found;
    }

    // Every request sent so far is answered: the helper handles its messages in order, and this one's
    // answer comes after theirs.
    bool settle() {
        const QString requestID = newIdentifier();
        m_mainProgram->post(AppConfig::historyRetryCapabilityRequestNotification(), std::nullopt,
                            {{QStringLiteral("requestID"), requestID}});
        const bool answered = QTest::qWaitFor(
            [&] {
                const QList<Received> responses =
                    received(AppConfig::historyRetryCapabilityResponseNotification());
                return std::any_of(responses.begin(), responses.end(), [&](const Received& response) {
                    return response.userInfo.value(QStringLiteral("requestID")) == requestID;
                });
            },
            60'000);
        m_received.removeIf([&](const Received& notification) {
            return notification.userInfo.value(QStringLiteral("requestID")) == requestID;
        });
        return answered;
    }

    // Ends the helper with `signalNumber` and checks that it ended on its own, with status 0.
    static bool endsCleanly(QProcess& helper, int signalNumber = SIGTERM) {
        ::kill(static_cast<pid_t>(helper.processId()), signalNumber);
        return helper.waitForFinished(60'000) && helper.exitStatus() == QProcess::NormalExit &&
               helper.exitCode() == 0;
    }

private Q_SLOTS:
    void initTestCase() {
        // This program speaks as the main program: the same store, and the main program's bus name.
        CommonKit::BundleInfo::setMain(OrvoKeyboard::ProgramBundleInfo::builtIn(
            OrvoKeyboard::ProgramBundleInfo::Program::mainApplication));
        QVERIFY(TestSupport::PrivateXDisplay::forThisProgram().isRunning());
        m_bus = std::make_unique<TestSupport::PrivateBus>();
        QVERIFY(m_bus->isRunning());
        m_connection = m_bus->connect(QStringLiteral("helper-program-test"));
        QVERIFY(m_connection.isConnected());
        m_helperName = InterProcessChannel::busName(InterProcessChannel::Role::helperApplication);
    }

    void cleanupTestCase() {
        if (m_readyHelper)
            endsCleanly(*m_readyHelper);
        m_readyHelper.reset();
        m_mainProgram.reset();
        m_connection = QDBusConnection(QString());
        m_bus.reset();
    }

    // While the main program upgrades the store the helper waits for it without blocking, so a request to
    // end is answered at once.
    void quitWhileTheStoreIsBeingUpgraded_data() {
        QTest::addColumn<int>("signalNumber");
        QTest::newRow("SIGTERM") << SIGTERM;
        QTest::newRow("SIGINT") << SIGINT;
    }
    void quitWhileTheStoreIsBeingUpgraded() {
        QFETCH(int, signalNumber);
        std::optional<CommonKit::FileLock> upgrade =
            CommonKit::FileLock::acquire(lockPath(), CommonKit::FileLock::Wait::nonBlocking);
        QVERIFY(upgrade);
        const std::unique_ptr<QProcess> helper = startHelper();
        QVERIFY(helper->waitForStarted());
        QTRY_VERIFY_WITH_TIMEOUT(helperOwnsItsName(), 60'000);
        QVERIFY(endsCleanly(*helper, signalNumber));
        QVERIFY(!helperOwnsItsName());
    }

    // Asked to end while a worker waits in its start-up's keyring work (for the key's lock, which the main
    // program holds while it reads and stores the key), the helper ends on its own with status 0: a worker
    // that goes on as the helper ends finishes before the program's statics go (the key's migration it
    // had begun is stored), and one that still waits is left behind when the helper's wait for it runs
    // out. The keyring is the harness's, on its bus.
    void quitWhileAWorkerWaitsForTheKeyring_data() {
        QTest::addColumn<int>("signalNumber");
        QTest::addColumn<bool>("releasedAsItEnds");
        QTest::newRow("SIGTERM, the lock given up as the helper ends") << SIGTERM << true;
        QTest::newRow("SIGINT, the lock given up as the helper ends") << SIGINT << true;
        QTest::newRow("SIGTERM, the lock held until the helper ended") << SIGTERM << false;
    }
    void quitWhileAWorkerWaitsForTheKeyring() {
        QFETCH(int, signalNumber);
        QFETCH(bool, releasedAsItEnds);
        ORVO_REQUIRE_SERVICE(TestSupport::Service::SecretService);
        const std::shared_ptr<CommonSettings::UserDefaults> defaults = AppConfig::sharedDefaults();
        defaults->removeObject(OrvoKeyboard::FieldEncryptor::migratedToSharedKey);
        const QString keyLock = QFileInfo(AppConfig::sharedDatabaseURL())
                                    .dir()
                                    .filePath(QStringLiteral("field-encryption-key.lock"));
        std::optional<CommonKit::FileLock> held =
            CommonKit::FileLock::acquire(keyLock, CommonKit::FileLock::Wait::nonBlocking);
        QVERIFY(held);

        QProcessEnvironment environment = helperEnvironment();
        environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"),
                           qEnvironmentVariable("DBUS_SESSION_BUS_ADDRESS"));
        QProcess helper;
        helper.setProgram(QStringLiteral(ORVO_HELPER_PROGRAM));
        helper.setProcessEnvironment(environment);
        helper.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        helper.start();
        QVERIFY(helper.waitForStarted());
        QTRY_VERIFY_WITH_TIMEOUT(TestSupport::flockWaiters(keyLock) > 0, 60'000);

        ::kill(pid_t(helper.processId()), signalNumber);
        if (releasedAsItEnds) {
            // The helper gives up its bus name as its objects go, before it waits for its workers.
            QDBusConnectionInterface& harnessBus = *QDBusConnection::sessionBus().interface();
            QTRY_VERIFY_WITH_TIMEOUT(!harnessBus.isServiceRegistered(m_helperName).value(), 60'000);
            held.reset();
        }
        QVERIFY(helper.waitForFinished(60'000));
        QCOMPARE(helper.exitStatus(), QProcess::NormalExit);
        QCOMPARE(helper.exitCode(), 0);
        defaults->synchronize();
        QCOMPARE(defaults->boolValue(OrvoKeyboard::FieldEncryptor::migratedToSharedKey), releasedAsItEnds);
    }

    // One helper per session: a second start asks the running one to become active and ends.
    void secondStartMakesTheFirstActive() {
        std::optional<CommonKit::FileLock> upgrade =
            CommonKit::FileLock::acquire(lockPath(), CommonKit::FileLock::Wait::nonBlocking);
        QVERIFY(upgrade);
        const std::unique_ptr<QProcess> first = startHelper();
        QTRY_VERIFY_WITH_TIMEOUT(helperOwnsItsName(), 60'000);

        const std::unique_ptr<QProcess> second = startHelper();
        QVERIFY(second->waitForFinished(60'000));
        QCOMPARE(second->exitStatus(), QProcess::NormalExit);
        QCOMPARE(second->exitCode(), 0);
        QCOMPARE(first->state(), QProcess::Running);
        QVERIFY(helperOwnsItsName());
        QVERIFY(endsCleanly(*first));
    }

    // The main program's requests go unanswered until the store is ready; the helper then says so with
    // ".statsChanged" and answers the next one.
    void requestsWaitForTheStore() {
        std::optional<CommonKit::FileLock> upgrade =
            CommonKit::FileLock::acquire(lockPath(), CommonKit::FileLock::Wait::nonBlocking);
        QVERIFY(upgrade);
        InterProcessChannel mainProgram(InterProcessChannel::Role::mainApplication, m_connection);
        QVERIFY(mainProgram.isRegistered());
        QStringList statsChanges;
        QStringList statuses;
        connect(&mainProgram, &InterProcessChannel::received, this,
                [&](const QString& name, const std::optional<QString>& object, const QVariantMap&) {
                    if (name == AppConfig::statsChangedNotification())
                        statsChanges << object.value_or(QString());
                    else if (name == AppConfig::permissionStatusNotification())
                        statuses << object.value_or(QString());
                });
        const std::unique_ptr<QProcess> helper = startHelper();
        QTRY_VERIFY_WITH_TIMEOUT(helperOwnsItsName(), 60'000);
        QVERIFY(mainProgram.post(AppConfig::queryPermissionStatusNotification()));
        // The helper handles its messages in order: once it answered this, it has had the query.
        const QDBusMessage reopen = QDBusMessage::createMethodCall(
            m_helperName, OrvoKeyboard::SingleInstanceActivation::objectPath,
            OrvoKeyboard::SingleInstanceActivation::interfaceName, QStringLiteral("Reopen"));
        QCOMPARE(m_connection.call(reopen).type(), QDBusMessage::ReplyMessage);

        upgrade.reset();
        QTRY_VERIFY_WITH_TIMEOUT(!statsChanges.isEmpty(), 60'000);
        QCOMPARE(statsChanges, QStringList{QStringLiteral("helper")});
        QVERIFY(statuses.isEmpty());

        QVERIFY(mainProgram.post(AppConfig::queryPermissionStatusNotification()));
        QTRY_COMPARE_WITH_TIMEOUT(statuses.size(), 2, 60'000);
        QVERIFY(statuses.first().startsWith(QStringLiteral("microphone:")));
        // This bus has no accessibility bus launcher: the helper answers instead of failing on it.
        QCOMPARE(statuses.last(), QStringLiteral("accessibility:denied"));
        QVERIFY(endsCleanly(*helper));
    }

    // A helper whose store is ready answers the main program's requests, each echoing what pairs it with
    // the request; the same request from another bus client before it is not answered.
    void answersTheMainProgram_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("object");
        QTest::addColumn<QVariantMap>("userInfo");
        // The key each sender gives a value of its own, echoed by the reply; none for a status query.
        QTest::addColumn<QString>("pairingKey");
        QTest::addColumn<QString>("reply");
        QTest::addColumn<QVariantMap>("replyHolds");
        QTest::addColumn<int>("replies");
        QTest::newRow("key detection") << AppConfig::enterDetectionModeNotification() << "modifierOnly"
                                       << QVariantMap{{QStringLiteral("protocolVersion"), 2}} << "sessionID"
                                       << AppConfig::keyDetectionReadyNotification()
                                       << QVariantMap{{QStringLiteral("protocolVersion"), 2}} << 1;
        QTest::newRow("history retry capability")
            << AppConfig::historyRetryCapabilityRequestNotification() << "" << QVariantMap{} << "requestID"
            << AppConfig::historyRetryCapabilityResponseNotification()
            << QVariantMap{{QStringLiteral("protocolVersion"), 2}} << 1;
        const QString unknownRecord = newIdentifier();
        QTest::newRow("history retry of an unknown record")
            << AppConfig::historyRetryRequestNotification() << ""
            << QVariantMap{{QStringLiteral("recordID"), unknownRecord}} << "requestID"
            << AppConfig::historyRetryResultNotification()
            << QVariantMap{{QStringLiteral("recordID"), unknownRecord},
                           {QStringLiteral("success"), false},
                           {QStringLiteral("error"), QStringLiteral("Record not found")}}
            << 1;
        QTest::newRow("permission status")
            << AppConfig::queryPermissionStatusNotification() << "" << QVariantMap{} << ""
            << AppConfig::permissionStatusNotification() << QVariantMap{} << 2;
    }
    void answersTheMainProgram() {
        QFETCH(QString, name);
        QFETCH(QString, object);
        QFETCH(QVariantMap, userInfo);
        QFETCH(QString, pairingKey);
        QFETCH(QString, reply);
        QFETCH(QVariantMap, replyHolds);
        QFETCH(int, replies);
        QVERIFY(startReadyHelper());
        QVERIFY(settle());
        m_received.clear();
        const QString foreignValue = newIdentifier();
        const QString mainValue = newIdentifier();
        const auto request = [&](const QString& value) {
            QVariantMap info = userInfo;
            if (!pairingKey.isEmpty())
                info.insert(pairingKey, value);
            return info;
        };

        ForeignBusClient foreign(QStringLiteral("foreign"), m_bus->connect(QStringLiteral("foreign")));
        QVERIFY(foreign.post(name, object.isEmpty() ? QStringList() : QStringList{object},
                             request(foreignValue)));
        QVERIFY(m_mainProgram->post(name, object.isEmpty() ? std::nullopt : std::optional(object),
                                    request(mainValue)));
        // Some answers take a turn of their own (the accessibility status is read off the main thread).
        QTRY_COMPARE_WITH_TIMEOUT(received(reply).size(), replies, 60'000);
        QVERIFY(settle());

        const QList<Received> answers = received(reply);
        QCOMPARE(answers.size(), replies);
        for (const Received& answer : answers) {
            if (!pairingKey.isEmpty())
                QCOMPARE(answer.userInfo.value(pairingKey).toString(), mainValue);
            for (auto entry = replyHolds.cbegin(); entry != replyHolds.cend(); ++entry)
                QCOMPARE(answer.userInfo.value(entry.key()), entry.value());
        }
        if (name == AppConfig::enterDetectionModeNotification()) {
            QCOMPARE(answers.first().object, std::optional(object));
            m_mainProgram->post(AppConfig::exitDetectionModeNotification(), std::nullopt, request(mainValue));
        } else if (name == AppConfig::queryPermissionStatusNotification()) {
            QVERIFY(answers.first().object->startsWith(QStringLiteral("microphone:")));
            QVERIFY(answers.last().object->startsWith(QStringLiteral("accessibility:")));
        }
    }

    // The main program's "quit" ends the helper through its termination path; the same command from
    // another bus client does nothing.
    void quitCommandEndsTheHelper() {
        QVERIFY(startReadyHelper());
        const QVariantMap quit{{QStringLiteral("command"), QStringLiteral("quit")}};
        {
            ForeignBusClient foreign(QStringLiteral("foreign"), m_bus->connect(QStringLiteral("foreign")));
            QVERIFY(foreign.post(AppConfig::commandNotification(), {}, quit));
        }
        QVERIFY(settle());
        QCOMPARE(m_readyHelper->state(), QProcess::Running);

        QVERIFY(m_mainProgram->post(AppConfig::commandNotification(), std::nullopt, quit));
        QVERIFY(m_readyHelper->waitForFinished(60'000));
        QCOMPARE(m_readyHelper->exitStatus(), QProcess::NormalExit);
        QCOMPARE(m_readyHelper->exitCode(), 0);
        QVERIFY(!helperOwnsItsName());
        m_readyHelper.reset();
        m_mainProgram.reset();
    }
};

ORVO_TEST_MAIN(tst_HelperProgram)
#include "tst_HelperProgram.moc"
