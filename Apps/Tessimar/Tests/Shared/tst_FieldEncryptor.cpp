#include "StoreTestSupport.h"

#include <CommonKit/FileLock.h>
#include <CommonSettings/KeychainManager.h>
#include <Shared/Config/AppConfig.h>
#include <Shared/Security/FieldEncryptionError.h>
#include <Shared/Security/FieldEncryptor.h>
#include <TestSupport/Await.h>
#include <TestSupport/CapturingLog.h>
#include <TestSupport/PrivateSession.h>
#include <TestSupport/TestMain.h>

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QtConcurrent/QtConcurrentRun>

#include <memory>
#include <vector>

using namespace OrvoKeyboard;
using CommonSettings::KeychainManager;

namespace {

KeychainManager shared() {
    return KeychainManager(AppConfig::mainAppBundleId(), AppConfig::keychainAccessGroup());
}

KeychainManager legacy() {
    return KeychainManager(AppConfig::mainAppBundleId(), std::nullopt);
}

bool hasKey(const KeychainManager& keychain) {
    try {
        keychain.getData(FieldEncryptor::keyAccount);
        return true;
    } catch (const CommonSettings::KeychainError&) {
        return false;
    }
}

// Points the data and config folders of this process and the children it starts at fresh ones, as on a
// new installation, until destroyed.
class FreshInstallation {
public:
    explicit FreshInstallation(const QString& name) {
        const QString root = StoreTestSupport::freshFolder(name);
        for (const char* variable : {"XDG_DATA_HOME", "XDG_CONFIG_HOME"}) {
            m_saved.append({variable, qgetenv(variable)});
            qputenv(variable, QFile::encodeName(root + QLatin1Char('/') + QLatin1String(variable)));
        }
    }
    ~FreshInstallation() {
        for (const auto& [variable, value] : m_saved)
            qputenv(variable, value);
    }
    FreshInstallation(const FreshInstallation&) = delete;
    FreshInstallation& operator=(const FreshInstallation&) = delete;

private:
    QList<std::pair<const char*, QByteArray>> m_saved;
};

// Runs the store test child as this test program and returns its standard output; empty when it failed.
QByteArray runChild(const QStringList& arguments) {
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("ORVO_CHILD_IDENTITY"), QStringLiteral("fieldencryptor"));
    child.setProcessEnvironment(environment);
    child.start(QStringLiteral(ORVO_STORE_TEST_CHILD), arguments);
    if (!child.waitForFinished(90000) || child.exitStatus() != QProcess::NormalExit ||
        child.exitCode() != 0) {
        qWarning("child %s failed: %s", qPrintable(arguments.join(QLatin1Char(' '))),
                 child.readAllStandardError().constData());
        return {};
    }
    return child.readAllStandardOutput();
}

QByteArray payloadOf(const QString& stored) {
    return QByteArray::fromBase64(stored.mid(FieldEncryptor::prefix.size()).toLatin1());
}

} // namespace

class tst_FieldEncryptor : public QObject {
    Q_OBJECT

    // Every test starts with no key anywhere and nothing cached.
    void forgetEverything() {
        FieldEncryptor::clearCachedKey();
        shared().deleteItem(FieldEncryptor::keyAccount);
        legacy().deleteItem(FieldEncryptor::keyAccount);
        AppConfig::sharedDefaults()->removeObject(FieldEncryptor::migratedToSharedKey);
    }

private Q_SLOTS:
    void initTestCase() { StoreTestSupport::useTestIdentity(QStringLiteral("fieldencryptor")); }
    void init() {
        ORVO_REQUIRE_SERVICE(TestSupport::Service::SecretService);
        forgetEverything();
    }
    void cleanupTestCase() { forgetEverything(); }

    void roundTripAndStoredForm() {
        const QString text = QStringLiteral("Grüße, 世界 👋");
        const auto stored = FieldEncryptor::encrypt(text);
        QVERIFY(stored && stored->startsWith(QLatin1String("enc1:")));
        const QString payload = stored->mid(5);
        QVERIFY(!payload.contains(QLatin1Char('\n')));
        QCOMPARE(payload.size() % 4, 0);
        QCOMPARE(payloadOf(*stored).size(), text.toUtf8().size() + 12 + 16);
        QCOMPARE(FieldEncryptor::decrypt(stored), text);
        QVERIFY(hasKey(shared()));
        QCOMPARE(shared().getData(FieldEncryptor::keyAccount).size(), 32);
    }

    void freshNonceEachTime() {
        const auto first = FieldEncryptor::encrypt(QStringLiteral("same"));
        const auto second = FieldEncryptor::encrypt(QStringLiteral("same"));
        QVERIFY(first != second);
        QCOMPARE(payloadOf(*first).left(12) == payloadOf(*second).left(12), false);
        QCOMPARE(FieldEncryptor::decrypt(first), QStringLiteral("same"));
        QCOMPARE(FieldEncryptor::decrypt(second), QStringLiteral("same"));
    }

    void valuesPassedThrough_data() {
        QTest::addColumn<std::optional<QString>>("value");
        QTest::newRow("absent") << std::optional<QString>();
        QTest::newRow("empty") << std::optional<QString>(QString());
        QTest::newRow("already encrypted") << std::optional<QString>(QStringLiteral("enc1:anything"));
    }
    void valuesPassedThrough() {
        QFETCH(std::optional<QString>, value);
        QCOMPARE(FieldEncryptor::encrypt(value), value);
        QVERIFY(!hasKey(shared()));
    }

    void plainLegacyValueReadsUnchanged() {
        QCOMPARE(FieldEncryptor::decrypt(QStringLiteral("written before encryption")),
                 QStringLiteral("written before encryption"));
    }

    void damagedValuesReadAsAbsent_data() {
        QTest::addColumn<QString>("stored");
        const auto good = FieldEncryptor::encrypt(QStringLiteral("some text"));
        FieldEncryptor::clearCachedKey();
        QByteArray box = payloadOf(*good);
        QByteArray flipped = box;
        flipped[20] = char(flipped[20] ^ 0x01);
        QByteArray badTag = box;
        badTag[badTag.size() - 1] = char(badTag[badTag.size() - 1] ^ 0x80);
        QTest::newRow("not base64") << QStringLiteral("enc1:not*base64!");
        QTest::newRow("missing padding")
            << QStringLiteral("enc1:") + QString::fromLatin1(box.toBase64()).chopped(1);
        QTest::newRow("empty payload") << QStringLiteral("enc1:");
        QTest::newRow("too short") << QStringLiteral("enc1:") + QString::fromLatin1(box.left(27).toBase64());
        QTest::newRow("ciphertext changed")
            << QStringLiteral("enc1:") + QString::fromLatin1(flipped.toBase64());
        QTest::newRow("tag changed") << QStringLiteral("enc1:") + QString::fromLatin1(badTag.toBase64());
    }
    void damagedValuesReadAsAbsent() {
        QFETCH(QString, stored);
        // The key of the row data is still stored; only the value is damaged.
        QVERIFY(!FieldEncryptor::decrypt(stored));
    }

    void valueSealedUnderAnotherKeyReadsAsAbsent() {
        const auto stored = FieldEncryptor::encrypt(QStringLiteral("secret"));
        forgetEverything();
        FieldEncryptor::encrypt(QStringLiteral("makes a second key"));
        QVERIFY(!FieldEncryptor::decrypt(stored));
    }

    void decryptingNeverMakesAKey() {
        const auto stored = FieldEncryptor::encrypt(QStringLiteral("secret"));
        forgetEverything();
        QVERIFY(!FieldEncryptor::decrypt(stored));
        QVERIFY(!hasKey(shared()));
    }

    void laterProcessLoadsTheStoredKey() {
        const auto stored = FieldEncryptor::encrypt(QStringLiteral("across launches"));
        const QByteArray key = shared().getData(FieldEncryptor::keyAccount);
        FieldEncryptor::clearCachedKey();
        QCOMPARE(FieldEncryptor::decrypt(stored), QStringLiteral("across launches"));
        FieldEncryptor::encrypt(QStringLiteral("more"));
        QCOMPARE(shared().getData(FieldEncryptor::keyAccount), key);
    }

    void legacyKeyMovesIntoTheSharedItem() {
        const QByteArray legacyKey(32, '\x07');
        legacy().save(legacyKey, FieldEncryptor::keyAccount);
        const auto stored = FieldEncryptor::encrypt(QStringLiteral("sealed with the legacy key"));
        QCOMPARE(shared().getData(FieldEncryptor::keyAccount), legacyKey);
        QVERIFY(!hasKey(legacy()));
        FieldEncryptor::clearCachedKey();
        QCOMPARE(FieldEncryptor::decrypt(stored), QStringLiteral("sealed with the legacy key"));
    }

    void storedKeyOfTheWrongSizeIsNeverReplaced() {
        shared().save(QByteArray("short"), FieldEncryptor::keyAccount);
        QVERIFY_THROWS_EXCEPTION(CommonKit::Error, FieldEncryptor::encrypt(QStringLiteral("x")));
        QCOMPARE(shared().getData(FieldEncryptor::keyAccount), QByteArray("short"));
    }

    void startUpMigration_data() {
        QTest::addColumn<bool>("sharedKey");
        QTest::addColumn<bool>("legacyKey");
        QTest::addColumn<bool>("inBackground");
        for (const bool inBackground : {false, true}) {
            const char* const where = inBackground ? "on a worker" : "in place";
            QTest::addRow("already shared, %s", where) << true << false << inBackground;
            QTest::addRow("only legacy, %s", where) << false << true << inBackground;
            QTest::addRow("no key anywhere, %s", where) << false << false << inBackground;
        }
    }
    void startUpMigration() {
        QFETCH(bool, sharedKey);
        QFETCH(bool, legacyKey);
        QFETCH(bool, inBackground);
        const auto migrate = [inBackground] {
            if (inBackground)
                TestSupport::await(FieldEncryptor::migrateKeychainToSharedInBackground());
            else
                FieldEncryptor::migrateKeychainToSharedIfNeeded();
        };
        const QByteArray key(32, '\x2a');
        if (sharedKey)
            shared().save(key, FieldEncryptor::keyAccount);
        if (legacyKey)
            legacy().save(key, FieldEncryptor::keyAccount);
        migrate();
        QVERIFY(AppConfig::sharedDefaults()->boolValue(FieldEncryptor::migratedToSharedKey));
        QCOMPARE(hasKey(shared()), sharedKey || legacyKey);
        QVERIFY(!hasKey(legacy()));
        if (sharedKey || legacyKey)
            QCOMPARE(shared().getData(FieldEncryptor::keyAccount), key);
        // Done once: a legacy item that turns up later stays where it is.
        legacy().save(key, FieldEncryptor::keyAccount);
        migrate();
        QVERIFY(hasKey(legacy()));
    }

    // ---- The key read on a worker ----

    void backgroundReadServesLaterUsesFromMemory_data() {
        QTest::addColumn<bool>("stored");
        QTest::addColumn<bool>("createIfMissing");
        QTest::newRow("stored key is read") << true << false;
        QTest::newRow("missing key is made when asked") << false << true;
    }
    void backgroundReadServesLaterUsesFromMemory() {
        QFETCH(bool, stored);
        QFETCH(bool, createIfMissing);
        const QByteArray key(32, '\x11');
        if (stored)
            shared().save(key, FieldEncryptor::keyAccount);
        QVERIFY(!FieldEncryptor::hasKeyInMemory());
        TestSupport::await(FieldEncryptor::loadKeyInBackground(createIfMissing));
        QVERIFY(FieldEncryptor::hasKeyInMemory());
        const QByteArray kept = shared().getData(FieldEncryptor::keyAccount);
        if (stored)
            QCOMPARE(kept, key);
        // Gone from the keyring, still in memory: this process keeps using the key it read.
        shared().deleteItem(FieldEncryptor::keyAccount);
        const auto sealed = FieldEncryptor::encrypt(QStringLiteral("from memory"));
        QCOMPARE(FieldEncryptor::decrypt(sealed), QStringLiteral("from memory"));
        QCOMPARE(FieldEncryptor::decrypt(sealed, kept), QStringLiteral("from memory"));
        // A key in memory needs no worker: the read ends without suspending.
        bool ended = false;
        [&]() -> QCoro::Task<> {
            co_await FieldEncryptor::loadKeyInBackground(createIfMissing);
            ended = true;
        }();
        QVERIFY(ended);
    }

    void backgroundReadWithoutKeyMakesNone() {
        QVERIFY_THROWS_EXCEPTION(CommonSettings::KeychainError,
                                 TestSupport::await(FieldEncryptor::loadKeyInBackground(false)));
        QVERIFY(!hasKey(shared()));
        QVERIFY(!FieldEncryptor::hasKeyInMemory());
    }

    // After a read on a worker the calling thread never reads the keyring itself: it keeps that read's
    // failure until a key is in memory. Other threads read the keyring as before.
    void threadThatReadsInTheBackgroundNeverReadsTheKeyring_data() {
        QTest::addColumn<bool>("readAgainInBackground");
        QTest::newRow("until another read on a worker gets the key") << true;
        QTest::newRow("until another thread reads the key") << false;
    }
    void threadThatReadsInTheBackgroundNeverReadsTheKeyring() {
        QFETCH(bool, readAgainInBackground);
        const auto log = TestSupport::CapturingLog::install();
        const auto cleanUp = qScopeGuard([] { TestSupport::CapturingLog::uninstall(); });
        shared().save(QByteArray("short"), FieldEncryptor::keyAccount);
        QVERIFY_THROWS_EXCEPTION(FieldEncryptionError,
                                 TestSupport::await(FieldEncryptor::loadKeyInBackground(true)));
        const QByteArray key(32, '\x22');
        shared().deleteItem(FieldEncryptor::keyAccount);
        shared().save(key, FieldEncryptor::keyAccount);
        const auto sealed = FieldEncryptor::encrypt(QStringLiteral("sealed"), key);

        // The keyring holds a good key now; this thread still meets the failure of its read.
        QVERIFY_THROWS_EXCEPTION(FieldEncryptionError, FieldEncryptor::encrypt(QStringLiteral("refused")));
        QVERIFY(!FieldEncryptor::decrypt(sealed));
        QCOMPARE(log->countContaining(QStringLiteral("Encryption failed: ")), 1);
        QCOMPARE(log->countContaining(QStringLiteral("Decryption failed: ")), 1);
        QVERIFY(!FieldEncryptor::hasKeyInMemory());

        if (readAgainInBackground) {
            TestSupport::await(FieldEncryptor::loadKeyInBackground(true));
        } else {
            QFuture<std::optional<QString>> elsewhere =
                QtConcurrent::run([sealed] { return FieldEncryptor::decrypt(sealed); });
            QCOMPARE(elsewhere.result(), QStringLiteral("sealed"));
        }
        QVERIFY(FieldEncryptor::hasKeyInMemory());
        QCOMPARE(FieldEncryptor::decrypt(sealed), QStringLiteral("sealed"));
    }

    void processesStartingTogetherShareOneKey_data() {
        QTest::addColumn<int>("count");
        QTest::newRow("two") << 2;
        QTest::newRow("three") << 3;
        QTest::newRow("four") << 4;
    }

    void processesStartingTogetherShareOneKey() {
        QFETCH(int, count);
        const FreshInstallation installation(QStringLiteral("first-key-%1").arg(count));
        // The children meet at the key's lock: held here until every one of them waits for it.
        const QString lockPath = QFileInfo(AppConfig::sharedDatabaseURL()).absolutePath() +
                                 QStringLiteral("/field-encryption-key.lock");
        auto gate = CommonKit::FileLock::acquire(lockPath);
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("ORVO_CHILD_IDENTITY"), QStringLiteral("fieldencryptor"));
        std::vector<std::unique_ptr<QProcess>> children;
        for (int i = 0; i < count; ++i) {
            auto child = std::make_unique<QProcess>();
            child->setProcessEnvironment(environment);
            child->start(QStringLiteral(ORVO_STORE_TEST_CHILD),
                         {QStringLiteral("encrypt"), QStringLiteral("value %1").arg(i)});
            children.push_back(std::move(child));
        }
        QVERIFY(QTest::qWaitFor([&] { return TestSupport::flockWaiters(lockPath) == count; }, 90000));
        gate->release();
        QStringList sealed;
        for (auto& child : children) {
            QVERIFY(child->waitForFinished(90000));
            QVERIFY2(child->exitCode() == 0, child->readAllStandardError().constData());
            sealed.append(QString::fromUtf8(child->readAllStandardOutput()).trimmed());
            QVERIFY(sealed.last().startsWith(FieldEncryptor::prefix));
        }

        // One key, and every process (a new one for each, and this one) reads every value.
        QVERIFY(hasKey(shared()));
        QStringList expected;
        for (int i = 0; i < count; ++i)
            expected.append(QStringLiteral("value %1").arg(i));
        for (int i = 0; i < count; ++i) {
            const QByteArray output = runChild(QStringList{QStringLiteral("decrypt")} + sealed);
            QCOMPARE(QString::fromUtf8(output).trimmed().split(QLatin1Char('\n')), expected);
        }
        FieldEncryptor::clearCachedKey();
        for (int i = 0; i < count; ++i)
            QCOMPARE(FieldEncryptor::decrypt(sealed[i]), expected[i]);
    }

    void freshInstallationMigratesTheKeyOnFirstLaunch() {
        const QByteArray key(32, '\x3c');
        legacy().save(key, FieldEncryptor::keyAccount);
        const FreshInstallation installation(QStringLiteral("fresh-migration"));
        const QString storeFolder = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
        QVERIFY(QDir(storeFolder).isEmpty());
        QCOMPARE(runChild({QStringLiteral("migrate-key")}), QByteArray("migrated\n"));
        QCOMPARE(shared().getData(FieldEncryptor::keyAccount), key);
        QVERIFY(!hasKey(legacy()));
    }

    void lockedKeyringKeepsTheExistingKey() {
        QProcess scenario;
        scenario.setProcessChannelMode(QProcess::MergedChannels);
        scenario.start(QStringLiteral(ORVO_SHARED_TEST_DIR "/locked-keyring-scenario.sh"),
                       {QStringLiteral(ORVO_STORE_TEST_CHILD),
                        StoreTestSupport::freshFolder(QStringLiteral("keyring"))});
        QVERIFY(scenario.waitForFinished(120000));
        const QString output = QString::fromUtf8(scenario.readAll());
        QVERIFY2(scenario.exitStatus() == QProcess::NormalExit && scenario.exitCode() == 0,
                 qPrintable(output));
        for (const char* step :
             {"no-keyring-refused", "key-made", "locked-encrypt-refused", "locked-decrypt-refused",
              "locked-migration-deferred", "original-key-kept", "migration-finished-after-unlock"})
            QVERIFY2(output.contains(QLatin1String(step)), qPrintable(output));
    }
};

ORVO_TEST_MAIN(tst_FieldEncryptor)
#include "tst_FieldEncryptor.moc"
