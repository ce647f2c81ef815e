#include "AuthHarness.h"
#include "AuthTestPeer.h"

#include <CommonAuth/AccountClient.h>
#include <CommonSettings/UserDefaults.h>
#include <TestSupport/Await.h>
#include <TestSupport/PrivateSession.h>
#include <TestSupport/TestMain.h>
#include <TestSupport/TestServices.h>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QTest>
#include <QTimer>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <thread>

using namespace CommonAuth;
using namespace std::chrono_literals;

namespace {

// How long the other program holds the credential lock, or the keyring stays silent.
constexpr auto holdTime = 3s;
// A main thread that waited for the lock or the keyring would pause for the whole hold time; one that
// keeps serving its event loop pauses far less, even on a loaded machine.
constexpr qint64 worstAllowedGapMs = 500;

// The longest pause between ticks of a 10 ms timer on this thread while it runs.
class TickGapProbe {
public:
    TickGapProbe() {
        m_timer.setInterval(10);
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            const qint64 now = m_clock.elapsed();
            m_worstGap = std::max(m_worstGap, now - m_lastTick);
            m_lastTick = now;
        });
        m_clock.start();
        m_timer.start();
    }
    qint64 worstGap() {
        m_timer.stop();
        return std::max(m_worstGap, m_clock.elapsed() - m_lastTick);
    }

private:
    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_lastTick = 0;
    qint64 m_worstGap = 0;
};

// Runs inside a private bus with a keyring of its own whose daemon it freezes: reading the credential must
// leave the event loop running while the keyring does not answer.
int heldKeyringProbe(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const pid_t keyring = pid_t(qEnvironmentVariableIntValue("KEYRING_PID"));
    const QString folder = QString::fromLocal8Bit(argv[2]);
    auto storage = std::make_shared<TokenStorage>(
        CommonSettings::KeychainManager(QStringLiteral("probe.service"), QStringLiteral("probe.group")),
        folder + QStringLiteral("/platform-credential.lock"));
    storage->savePlatformToken(platformToken(QStringLiteral("access-held"), QStringLiteral("refresh-held")));
    QNetworkAccessManager network;
    AuthDiagnostics journal(false);
    AuthClient client(storage, PowSolver(10), network, journal);
    client.configure(QUrl(QStringLiteral("http://127.0.0.1:9")));

    ::kill(keyring, SIGSTOP);
    std::thread resume([keyring] {
        std::this_thread::sleep_for(holdTime);
        ::kill(keyring, SIGCONT);
    });
    TickGapProbe probe;
    QString token;
    try {
        token = TestSupport::await(client.getPlatformToken(), 60s);
    } catch (const std::exception& error) {
        std::printf("read failed: %s\n", error.what());
    }
    const qint64 worstGap = probe.worstGap();
    resume.join();
    std::printf("token=%s worst gap=%lld ms\n", qPrintable(token), static_cast<long long>(worstGap));
    return token == QLatin1String("access-held") && worstGap < worstAllowedGapMs ? 0 : 1;
}

// Locks the keyring's login collection, as a screen lock does.
bool lockKeyring() {
    QDBusMessage lock = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.secrets"), QStringLiteral("/org/freedesktop/secrets"),
        QStringLiteral("org.freedesktop.Secret.Service"), QStringLiteral("Lock"));
    lock << QVariant::fromValue(
        QList<QDBusObjectPath>{QDBusObjectPath(QStringLiteral("/org/freedesktop/secrets/collection/login"))});
    return QDBusConnection::sessionBus().call(lock).type() == QDBusMessage::ReplyMessage;
}

// Runs inside a private bus with a keyring of its own: a signed-in account (and, to restore, the record of
// a deleted account's credential still to be removed), the keyring then locked or left unlocked, and the
// other program holding the credential lock for three seconds. The sign-out of the main program, or the
// helper's restore of the account, must leave the event loop running and end as it always did.
//   --account-probe <sign-out|restore> <folder> <locked|unlocked>
int accountProbe(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QString operation = QString::fromLocal8Bit(argv[2]);
    const QString folder = QString::fromLocal8Bit(argv[3]);
    const bool locked = qstrcmp(argv[4], "locked") == 0;
    CommonSettings::KeychainManager keychain(QStringLiteral("probe.service"), QStringLiteral("probe.group"));
    const QString lockPath = folder + QStringLiteral("/platform-credential.lock");
    auto storage = std::make_shared<TokenStorage>(keychain, lockPath);
    const StoredToken stored = platformToken(QStringLiteral("access-kept"), QStringLiteral("refresh-kept"));
    storage->savePlatformToken(stored);
    keychain.save(AccountInfo{*stored.userId, QStringLiteral("ada@example.org"), std::nullopt, std::nullopt,
                              QStringLiteral("email")},
                  AccountClient::accountInfoKey);
    QNetworkAccessManager network;
    AuthDiagnostics journal(false);
    AuthClient client(storage, PowSolver(10), network, journal);
    client.setAuthenticationPolicy(AuthClient::AuthenticationPolicy::registeredOnly);
    AccountClient account(client, network);
    account.configure(keychain);
    auto defaults = std::make_shared<CommonSettings::UserDefaults>(folder + QStringLiteral("/shared.conf"));
    account.configureDefaults(defaults);
    if (operation == QLatin1String("sign-out"))
        TestSupport::await(account.setup());
    else
        defaults->set(stored.credentialGeneration->toString(QUuid::WithoutBraces),
                      AccountClient::pendingCredentialRemovalKey);
    const bool signedInBefore = account.isLoggedIn();
    if (locked && !lockKeyring()) {
        std::printf("the keyring could not be locked\n");
        return 1;
    }
    // It lets go by itself, so a main thread that waited for it would only stall, not hang.
    AuthTestPeer peer({QStringLiteral("hold-lock"), lockPath,
                       QString::number(std::chrono::milliseconds(holdTime).count())});
    if (peer.nextLine() != QLatin1String("locked")) {
        std::printf("the other program did not take the lock\n");
        return 1;
    }

    TickGapProbe probe;
    bool removed = false;
    if (operation == QLatin1String("sign-out"))
        removed = TestSupport::await(account.logout(), 60s);
    else
        TestSupport::await(account.setup(), 60s);
    const qint64 worstGap = probe.worstGap();
    (void)peer.finished();
    // A locked keyring cannot show the credential, only that it may still be there.
    const bool credentialKept = !storage->readPlatformToken().isAbsent();
    const bool pendingKept = defaults->contains(AccountClient::pendingCredentialRemovalKey);
    std::printf("%s %s: removed=%d signed-in=%d->%d credential-kept=%d pending-kept=%d worst gap=%lld ms\n",
                qPrintable(operation), locked ? "locked" : "unlocked", removed, signedInBefore,
                account.isLoggedIn(), credentialKept, pendingKept, static_cast<long long>(worstGap));
    // A locked keyring changes nothing; an unlocked one loses the credential to the sign-out or to the
    // deleted account's removal. Either way the program ends signed out only when the credential went.
    const bool outcome = operation == QLatin1String("sign-out")
                             ? signedInBefore && removed == !locked && account.isLoggedIn() == locked &&
                                   credentialKept == locked
                             : !account.isLoggedIn() && credentialKept == locked && pendingKept == locked;
    return outcome && worstGap < worstAllowedGapMs ? 0 : 1;
}

} // namespace

class tst_MainThreadResponsiveness : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init() { ORVO_REQUIRE_SERVICE(TestSupport::Service::SecretService); }

    // The access token needs a refresh, whose store waits for the credential lock the other program
    // holds for three seconds: the event loop keeps running, and the token comes once the lock is free.
    void refreshWaitsForTheOtherProgramsLockOffTheMainThread() {
        AuthHarness harness(QStringLiteral("responsive-lock"));
        harness.signIn(30);
        // It lets go by itself, so a main thread that waited for it would only stall, not hang.
        AuthTestPeer peer({QStringLiteral("hold-lock"), harness.lockPath,
                           QString::number(std::chrono::milliseconds(holdTime).count())});
        QCOMPARE(peer.nextLine(), QStringLiteral("locked"));

        TickGapProbe probe;
        const QString token = TestSupport::await(harness.client->getPlatformToken(), 60s);
        const qint64 worstGap = probe.worstGap();
        // The refreshed token could only be stored once the other program let go.
        QVERIFY(peer.finished());
        QVERIFY(!token.isEmpty());
        QCOMPARE(token, harness.storage().readPlatformToken().token()->accessToken);
        QVERIFY2(worstGap < worstAllowedGapMs, qPrintable(QStringLiteral("worst gap %1 ms").arg(worstGap)));
    }

    void keyringThatDoesNotAnswerLeavesTheMainThreadFree() {
        const QString root = TestSupport::scratchPath(QStringLiteral("held-keyring"));
        const QString script = QStringLiteral(R"(
set -e
printf pw | gnome-keyring-daemon --foreground --unlock --components=secrets >/dev/null 2>&1 &
keyring=$!
trap 'kill -CONT $keyring; kill $keyring' EXIT
until busctl --user status org.freedesktop.secrets >/dev/null 2>&1; do sleep 0.1; done
KEYRING_PID=$keyring "$PROBE" --held-keyring-probe "$HOME"
)");
        const TestSupport::ScriptRun run = TestSupport::runOnPrivateBus(root, script);
        QVERIFY2(run.exitCode == 0, run.output.constData());
    }

    // The main program's sign-out and the helper's restore of the account, with the keyring locked or
    // unlocked and the other program holding the credential lock for three seconds.
    void signOutAndRestoreLeaveTheMainThreadFree_data() {
        QTest::addColumn<QString>("operation");
        QTest::addColumn<QString>("keyring");
        for (const char* operation : {"sign-out", "restore"})
            for (const char* keyring : {"locked", "unlocked"})
                QTest::addRow("%s, keyring %s", operation, keyring) << operation << keyring;
    }
    void signOutAndRestoreLeaveTheMainThreadFree() {
        QFETCH(QString, operation);
        QFETCH(QString, keyring);
        const QString root =
            TestSupport::scratchPath(QStringLiteral("account-%1-%2").arg(operation, keyring));
        const QString script = QStringLiteral(R"(
set -e
printf pw | gnome-keyring-daemon --foreground --unlock --components=secrets >/dev/null 2>&1 &
keyring=$!
trap 'kill $keyring' EXIT
until busctl --user status org.freedesktop.secrets >/dev/null 2>&1; do sleep 0.1; done
"$PROBE" --account-probe %1 "$HOME" %2
)")
                                   .arg(operation, keyring);
        const TestSupport::ScriptRun run = TestSupport::runOnPrivateBus(root, script);
        QVERIFY2(run.exitCode == 0, run.output.constData());
        qInfo("%s", run.output.trimmed().constData());
    }
};

int main(int argc, char** argv) {
    if (argc >= 3 && qstrcmp(argv[1], "--held-keyring-probe") == 0)
        return heldKeyringProbe(argc, argv);
    if (argc >= 5 && qstrcmp(argv[1], "--account-probe") == 0)
        return accountProbe(argc, argv);
    TestSupport::isolateProcessEnvironment();
    QCoreApplication app(argc, argv);
    tst_MainThreadResponsiveness test;
    return TestSupport::runTests(test, argc, argv);
}

#include "tst_MainThreadResponsiveness.moc"
