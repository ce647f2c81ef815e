#include <CommonSettings/KeychainManager.h>
#include <TestSupport/PrivateSession.h>
#include <TestSupport/TestMain.h>
#include <TestSupport/TestServices.h>

#include <QCoreApplication>
#include <QJsonObject>
#include <QTest>
#include <QUuid>

#include <atomic>
#include <cstdio>
#include <future>
#include <libsecret/secret.h>

using namespace CommonSettings;

namespace {

struct Credential {
    QString user;
    int level = 0;
    QJsonObject toJson() const { return {{QStringLiteral("user"), user}, {QStringLiteral("level"), level}}; }
    static Credential fromJson(const QJsonObject& json) {
        return {json.value(QStringLiteral("user")).toString(), json.value(QStringLiteral("level")).toInt()};
    }
};

// Every test case works on its own service name: the keyring is shared by the whole test run.
QString uniqueService() {
    return QStringLiteral("test.keychain.") + QUuid::createUuid().toString(QUuid::WithoutBraces);
}

KeychainError::Code codeOf(const std::function<void()>& call) {
    try {
        call();
    } catch (const KeychainError& error) {
        return error.code();
    }
    return KeychainError::Code(-1);
}

// Stores an item exactly as the earlier keychain layer (QtKeychain 0.13 on libsecret) wrote one: schema
// "org.qt.keychain", label the service name, attributes user/server/type, text as is under "plaintext" and
// bytes base64-encoded under "base64". The layout is written out here, not taken from the store, so that a
// store whose own layout drifted from the stored items fails this test.
void storeAsEarlierLayer(const QString& service, const QString& account, const QByteArray& secret,
                         const char* type) {
    static const SecretSchema schema = {"org.qt.keychain",
                                        SECRET_SCHEMA_DONT_MATCH_NAME,
                                        {{"user", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                         {"server", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                         {"type", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                         {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
                                        0,
                                        nullptr,
                                        nullptr,
                                        nullptr,
                                        nullptr,
                                        nullptr,
                                        nullptr,
                                        nullptr};
    GError* error = nullptr;
    const QByteArray server = service.toUtf8();
    const QByteArray user = account.toUtf8();
    const bool stored = secret_password_store_sync(
        &schema, SECRET_COLLECTION_DEFAULT, server.constData(), secret.constData(), nullptr, &error, "user",
        user.constData(), "server", server.constData(), "type", type, nullptr);
    if (error) {
        qWarning("store failed: %s", error->message);
        g_error_free(error);
    }
    QVERIFY(stored);
}

// Runs in a child process inside a private bus whose keyring the parent locked: a locked collection must
// read as a failure, never as an absent item.
int lockedKeyringProbe(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    KeychainManager keychain(QStringLiteral("probe.service"), QStringLiteral("probe.group"));
    const QString step = QString::fromLocal8Bit(argv[2]);
    if (step == QLatin1String("store")) {
        keychain.save(QByteArray("kept"), QStringLiteral("key"));
        return keychain.getData(QStringLiteral("key")) == "kept" ? 0 : 1;
    }
    if (step == QLatin1String("kept"))
        return keychain.getData(QStringLiteral("key")) == "kept" ? 0 : 1;
    if (keychain.exists(QStringLiteral("key"))) {
        std::puts("exists() was true while locked");
        return 1;
    }
    try {
        keychain.getData(QStringLiteral("key"));
        std::puts("read succeeded while locked");
        return 1;
    } catch (const KeychainError& error) {
        std::printf("%s\n", qPrintable(error.errorDescription()));
        if (!error.isLocked())
            return 1;
    }
    // What the keyring does not hold needs no removal, locked or not.
    std::atomic<bool> absentFailed = false;
    keychain.deleteItemInBackground(QStringLiteral("never stored"),
                                    [&](const KeychainError&) { absentFailed = true; });
    // Deleting what a locked collection hides must not pass for done, nor when nobody waits for it.
    std::promise<bool> backgroundFailure;
    keychain.deleteItemInBackground(QStringLiteral("key"), [&](const KeychainError& error) {
        backgroundFailure.set_value(error.isLocked());
    });
    if (!backgroundFailure.get_future().get()) {
        std::puts("a delete in the background failed for another reason than the lock");
        return 1;
    }
    // Removals in the background run one after another, so the first has ended by now.
    if (absentFailed) {
        std::puts("removing an item that was never stored failed while locked");
        return 1;
    }
    try {
        keychain.deleteItem(QStringLiteral("key"));
        std::puts("delete succeeded while locked");
        return 1;
    } catch (const KeychainError& error) {
        return error.isLocked() ? 0 : 1;
    }
}

} // namespace

class tst_KeychainManager : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init() { ORVO_REQUIRE_SERVICE(TestSupport::Service::SecretService); }

    void storesReadsUpdatesAndDeletes_data() {
        QTest::addColumn<bool>("inMemory");
        QTest::newRow("keyring") << false;
        QTest::newRow("in memory") << true;
    }

    void storesReadsUpdatesAndDeletes() {
        QFETCH(bool, inMemory);
        KeychainManager keychain(uniqueService(), std::nullopt, inMemory);
        const QString account = QStringLiteral("token");
        QVERIFY(!keychain.exists(account));
        QCOMPARE(codeOf([&] { keychain.getData(account); }), KeychainError::Code::itemNotFound);

        keychain.save(QByteArray("first\0bytes", 11), account);
        QCOMPARE(keychain.getData(account), QByteArray("first\0bytes", 11));
        QVERIFY(keychain.exists(account));

        keychain.save(QStringLiteral("second é"), account);
        QCOMPARE(keychain.getString(account), QStringLiteral("second é"));

        keychain.deleteItem(account);
        QVERIFY(!keychain.exists(account));
        keychain.deleteItem(account);
        QCOMPARE(codeOf([&] { keychain.getData(account); }), KeychainError::Code::itemNotFound);
    }

    void aRemovalInTheBackgroundIsSeenByEveryLaterCall_data() {
        QTest::addColumn<bool>("inMemory");
        QTest::newRow("keyring") << false;
        QTest::newRow("in memory") << true;
    }

    void aRemovalInTheBackgroundIsSeenByEveryLaterCall() {
        QFETCH(bool, inMemory);
        KeychainManager keychain(uniqueService(), std::nullopt, inMemory);
        const QString account = QStringLiteral("token");
        // Failures are told on the keyring's thread.
        std::atomic<bool> failed = false;
        const auto noteFailure = [&failed](const KeychainError&) { failed = true; };
        keychain.save(QByteArray("stored"), account);
        keychain.deleteItemInBackground(account, noteFailure);
        QCOMPARE(codeOf([&] { keychain.getData(account); }), KeychainError::Code::itemNotFound);
        // Absence is no failure.
        keychain.deleteItemInBackground(account, noteFailure);
        keychain.save(QByteArray("again"), account);
        QCOMPARE(keychain.getData(account), QByteArray("again"));
        QVERIFY(!failed);
    }

    void codableValuesRoundTrip() {
        KeychainManager keychain(uniqueService());
        keychain.save(Credential{QStringLiteral("ana"), 3}, QStringLiteral("account"));
        const auto stored = keychain.get<Credential>(QStringLiteral("account"));
        QCOMPARE(stored.user, QStringLiteral("ana"));
        QCOMPARE(stored.level, 3);
        keychain.save(QByteArray("not json"), QStringLiteral("account"));
        QCOMPARE(codeOf([&] { keychain.get<Credential>(QStringLiteral("account")); }),
                 KeychainError::Code::decodingError);
    }

    void bytesThatAreNotUtf8DoNotDecodeAsText() {
        KeychainManager keychain(uniqueService());
        keychain.save(QByteArray("\xff\xfe\xfd"), QStringLiteral("raw"));
        QCOMPARE(codeOf([&] { keychain.getString(QStringLiteral("raw")); }),
                 KeychainError::Code::decodingError);
    }

    void accessGroupsKeepItemsApart() {
        const QString service = uniqueService();
        KeychainManager grouped(service, QStringLiteral("team.shared"));
        KeychainManager plain(service);
        grouped.save(QByteArray("group"), QStringLiteral("key"));
        QVERIFY(!plain.exists(QStringLiteral("key")));
        plain.save(QByteArray("plain"), QStringLiteral("key"));
        QCOMPARE(grouped.getData(QStringLiteral("key")), QByteArray("group"));
        QCOMPARE(plain.getData(QStringLiteral("key")), QByteArray("plain"));
        // Two instances built alike (as both programs build theirs) see the same items.
        KeychainManager otherProgram(service, QStringLiteral("team.shared"));
        QCOMPARE(otherProgram.getData(QStringLiteral("key")), QByteArray("group"));
    }

    void clearAllRemovesOnlyItsService() {
        const QString service = uniqueService();
        KeychainManager keychain(service);
        KeychainManager neighbour(uniqueService());
        keychain.clearAll();
        keychain.save(QByteArray("a"), QStringLiteral("one"));
        keychain.save(QByteArray("b"), QStringLiteral("two"));
        neighbour.save(QByteArray("c"), QStringLiteral("one"));
        keychain.clearAll();
        QVERIFY(!keychain.exists(QStringLiteral("one")));
        QVERIFY(!keychain.exists(QStringLiteral("two")));
        QVERIFY(neighbour.exists(QStringLiteral("one")));
    }

    void itemsOfTheEarlierLayerReadBack_data() {
        QTest::addColumn<QByteArray>("stored");
        QTest::addColumn<QByteArray>("type");
        QTest::addColumn<QByteArray>("value");
        QTest::newRow("binary") << QByteArray("Zmlyc3QAYnl0ZXM=") << QByteArray("base64")
                                << QByteArray("first\0bytes", 11);
        QTest::newRow("json as binary") << QByteArray(R"({"user":"ana","level":3})").toBase64()
                                        << QByteArray("base64") << QByteArray(R"({"user":"ana","level":3})");
        QTest::newRow("text") << QByteArray("second \xc3\xa9") << QByteArray("plaintext")
                              << QByteArray("second \xc3\xa9");
    }

    void itemsOfTheEarlierLayerReadBack() {
        QFETCH(QByteArray, stored);
        QFETCH(QByteArray, type);
        QFETCH(QByteArray, value);
        const QString service = uniqueService();
        const QString group = QStringLiteral("team.shared");
        storeAsEarlierLayer(group + QLatin1Char('/') + service, QStringLiteral("token"), stored,
                            type.constData());
        KeychainManager keychain(service, group);
        QVERIFY(keychain.exists(QStringLiteral("token")));
        QCOMPARE(keychain.getData(QStringLiteral("token")), value);
        // A new value replaces the old one for every reader, and a delete removes it whatever its encoding.
        keychain.save(QByteArray("replaced"), QStringLiteral("token"));
        QCOMPARE(keychain.getData(QStringLiteral("token")), QByteArray("replaced"));
        keychain.deleteItem(QStringLiteral("token"));
        QVERIFY(!keychain.exists(QStringLiteral("token")));
        QCOMPARE(codeOf([&] { keychain.getData(QStringLiteral("token")); }),
                 KeychainError::Code::itemNotFound);
    }

    void inMemoryInstancesShareNothing() {
        KeychainManager first(QStringLiteral("same"), std::nullopt, true);
        KeychainManager second(QStringLiteral("same"), std::nullopt, true);
        first.save(QByteArray("x"), QStringLiteral("key"));
        QVERIFY(!second.exists(QStringLiteral("key")));
        first.clearAll();
        QVERIFY(!first.exists(QStringLiteral("key")));
    }

    void descriptions_data() {
        QTest::addColumn<QString>("description");
        QTest::addColumn<QString>("expected");
        QTest::newRow("status") << KeychainError::unexpectedStatus(-25293).errorDescription()
                                << "Keychain error: -25293";
        QTest::newRow("not found") << KeychainError::itemNotFound().errorDescription()
                                   << "Item not found in keychain";
        QTest::newRow("duplicate") << KeychainError::duplicateItem().errorDescription()
                                   << "Item already exists in keychain";
        QTest::newRow("encoding") << KeychainError::encodingError().errorDescription()
                                  << "Failed to encode data";
        QTest::newRow("decoding") << KeychainError::decodingError().errorDescription()
                                  << "Failed to decode data";
    }

    void descriptions() {
        QFETCH(QString, description);
        QFETCH(QString, expected);
        QCOMPARE(description, expected);
    }

    void lockedKeyringIsNotMistakenForAbsence() {
        // A private bus and keyring, so locking it disturbs no other test of the run.
        const QString root = TestSupport::scratchPath(QStringLiteral("locked-keyring"));
        const QString script = QStringLiteral(R"(
set -e
printf pw | gnome-keyring-daemon --foreground --unlock --components=secrets >/dev/null 2>&1 &
keyring=$!
trap 'kill $keyring' EXIT
until busctl --user status org.freedesktop.secrets >/dev/null 2>&1; do sleep 0.1; done
"$PROBE" --locked-keyring-probe store
busctl --user call org.freedesktop.secrets /org/freedesktop/secrets org.freedesktop.Secret.Service Lock \
  ao 1 /org/freedesktop/secrets/collection/login >/dev/null
"$PROBE" --locked-keyring-probe probe
kill $keyring
wait $keyring || true
printf pw | gnome-keyring-daemon --foreground --unlock --components=secrets >/dev/null 2>&1 &
keyring=$!
until busctl --user status org.freedesktop.secrets >/dev/null 2>&1; do sleep 0.1; done
"$PROBE" --locked-keyring-probe kept
)");
        const TestSupport::ScriptRun run = TestSupport::runOnPrivateBus(root, script);
        QVERIFY2(run.exitCode == 0, run.output.constData());
        QVERIFY2(run.output.contains("Keychain error: -25308"), run.output.constData());
    }
};

int main(int argc, char** argv) {
    if (argc >= 3 && qstrcmp(argv[1], "--locked-keyring-probe") == 0)
        return lockedKeyringProbe(argc, argv);
    TestSupport::isolateProcessEnvironment();
    QCoreApplication app(argc, argv);
    tst_KeychainManager test;
    return TestSupport::runTests(test, argc, argv);
}

#include "tst_KeychainManager.moc"
