#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTest>

#include <memory>

// The second program of the cross-process tests (tests/peer), run with a command. It inherits this test's
// environment: the same HOME, keyring and session bus.
class AuthTestPeer {
public:
    explicit AuthTestPeer(const QStringList& arguments) {
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start(QStringLiteral(COMMONAUTH_TEST_PEER), arguments);
    }
    ~AuthTestPeer() {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished();
        }
    }

    // The next line it says, waiting (with the event loop running) up to `limitMs`; empty on time-out.
    QString nextLine(int limitMs = 20'000) {
        (void)QTest::qWaitFor(
            [&] { return m_process.canReadLine() || m_process.state() == QProcess::NotRunning; }, limitMs);
        return QString::fromUtf8(m_process.readLine()).trimmed();
    }
    void send(const QByteArray& line) { m_process.write(line + '\n'); }
    bool finished(int limitMs = 20'000) {
        return QTest::qWaitFor([&] { return m_process.state() == QProcess::NotRunning; }, limitMs) &&
               m_process.exitStatus() == QProcess::NormalExit;
    }
    int exitCode() const { return m_process.exitCode(); }

private:
    QProcess m_process;
};
