#include <Shared/InterProcess/SingleInstanceActivation.h>
#include <TestSupport/TestMain.h>

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QProcess>
#include <QSignalSpy>
#include <QTest>

using OrvoKeyboard::SingleInstanceActivation;

namespace {

// A name of this test program's own, so parallel test programs never meet.
QString testBusName() {
    return QStringLiteral("org.orvokeyboard.tests.activation%1").arg(QCoreApplication::applicationPid());
}

// A start of the program in a process of its own; its reports arrive as lines on standard output.
class Start {
public:
    Start() {
        m_process.start(QStringLiteral(ORVO_STORE_TEST_CHILD), {QStringLiteral("activate"), testBusName()});
    }
    ~Start() {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished(5000);
        }
    }
    // The next report line; empty when none came within the limit.
    QByteArray nextLine() {
        if (!m_process.canReadLine()) {
            (void)QTest::qWaitFor(
                [this] { return m_process.canReadLine() || m_process.state() == QProcess::NotRunning; },
                30000);
        }
        return m_process.readLine().trimmed();
    }
    bool ended() { return m_process.state() == QProcess::NotRunning || m_process.waitForFinished(30000); }
    int exitCode() const { return m_process.exitCode(); }

private:
    QProcess m_process;
};

} // namespace

class tst_SingleInstanceActivation : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init() { ORVO_REQUIRE_SERVICE(TestSupport::Service::SessionBus); }

    void laterStartActivatesTheRunningInstance() {
        SingleInstanceActivation running(testBusName());
        QSignalSpy reopened(&running, &SingleInstanceActivation::reopenRequested);
        QCOMPARE(running.claim(), SingleInstanceActivation::Outcome::primary);
        for (int start = 1; start <= 2; ++start) {
            Start later;
            QCOMPARE(later.nextLine(), QByteArray("activated"));
            QVERIFY(later.ended());
            QCOMPARE(later.exitCode(), 0);
            QVERIFY(QTest::qWaitFor([&] { return reopened.count() == start; }));
        }
    }

    // The name is free again once the running instance is gone; the next start becomes the instance
    // and hears the activations that follow.
    void nextStartTakesOverAFreedName() {
        {
            SingleInstanceActivation earlier(testBusName());
            QCOMPARE(earlier.claim(), SingleInstanceActivation::Outcome::primary);
        }
        Start first;
        QCOMPARE(first.nextLine(), QByteArray("primary"));
        SingleInstanceActivation second(testBusName());
        QCOMPARE(second.claim(), SingleInstanceActivation::Outcome::activatedRunning);
        QCOMPARE(first.nextLine(), QByteArray("reopen"));
    }

    // A running instance too busy to answer in time (its event loop blocked) still counts: the later start
    // ends as activated, and the running one hears the call once its loop runs.
    void busyInstanceHearsTheCallLater() {
        SingleInstanceActivation running(testBusName());
        QSignalSpy reopened(&running, &SingleInstanceActivation::reopenRequested);
        QCOMPARE(running.claim(), SingleInstanceActivation::Outcome::primary);
        QProcess later;
        later.start(QStringLiteral(ORVO_STORE_TEST_CHILD), {QStringLiteral("activate"), testBusName()});
        // Blocks this process's event loop until the later start gave up waiting for the answer.
        QVERIFY(later.waitForFinished(30000));
        QCOMPARE(later.readAllStandardOutput().trimmed(), QByteArray("activated"));
        QCOMPARE(later.exitCode(), 0);
        QVERIFY(QTest::qWaitFor([&] { return reopened.count() == 1; }));
    }

    // The call carries nothing, so a client that is no instance of the program may make it too.
    void anySenderMayActivate() {
        SingleInstanceActivation running(testBusName());
        QSignalSpy reopened(&running, &SingleInstanceActivation::reopenRequested);
        QCOMPARE(running.claim(), SingleInstanceActivation::Outcome::primary);
        QDBusConnection other =
            QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("other"));
        QVERIFY(other.isConnected());
        // Answered by this very process, so the event loop must run while the call waits.
        const QDBusPendingCall reply = other.asyncCall(QDBusMessage::createMethodCall(
            testBusName(), SingleInstanceActivation::objectPath, SingleInstanceActivation::interfaceName,
            QStringLiteral("Reopen")));
        QVERIFY(QTest::qWaitFor([&] { return reply.isFinished(); }));
        QVERIFY(!reply.isError());
        QCOMPARE(reopened.count(), 1);
        QDBusConnection::disconnectFromBus(QStringLiteral("other"));
    }

    void noBusFails() {
        SingleInstanceActivation detached(testBusName(), QDBusConnection(QStringLiteral("not connected")));
        QCOMPARE(detached.claim(), SingleInstanceActivation::Outcome::failed);
    }
};

ORVO_TEST_MAIN(tst_SingleInstanceActivation)
#include "tst_SingleInstanceActivation.moc"
