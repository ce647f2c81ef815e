#include "TestWindowProcess.h"

#include <QTest>
#include <QUrl>

TestWindowProcess::TestWindowProcess(const Options& options)
    : m_process(std::make_unique<QProcess>()) {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    // No session bus, so Qt's accessibility bridge stays off: with it the window sends every key to the
    // accessibility registry, which all parallel tests share, and hands it to the field only when the
    // answer comes back, so on a loaded machine typed keys arrived doubled, dropped and out of order.
    // The tests of this window watch keys and focus, never its accessible tree.
    environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QStringLiteral("unix:path=/nonexistent"));
    m_process->setProcessEnvironment(environment);
    m_process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QObject::connect(m_process.get(), &QProcess::readyReadStandardOutput, [this] { readReports(); });
    QStringList arguments{QStringLiteral("--app-name"), options.appName, QStringLiteral("--title"),
                          options.title};
    if (!options.desktopFileName.isEmpty())
        arguments += {QStringLiteral("--desktop-file-name"), options.desktopFileName};
    m_process->start(QStringLiteral(ORVO_HELPER_TEST_WINDOW), arguments);
}

TestWindowProcess::~TestWindowProcess() {
    QObject::disconnect(m_process.get(), nullptr, nullptr, nullptr);
    if (m_process->state() == QProcess::NotRunning)
        return;
    m_process->write("quit\n");
    if (!m_process->waitForFinished(5000)) {
        m_process->kill();
        m_process->waitForFinished(5000);
    }
}

void TestWindowProcess::readReports() {
    m_pending += m_process->readAllStandardOutput();
    while (m_pending.contains('\n')) {
        const qsizetype end = m_pending.indexOf('\n');
        const QByteArray line = m_pending.left(end);
        m_pending.remove(0, end + 1);
        const QList<QByteArray> parts = line.split(' ');
        const QByteArray kind = parts.value(0);
        if (kind == "ready" && parts.size() == 6) {
            m_windowID = parts[1].toULong();
            m_pad = QRect(parts[2].toInt(), parts[3].toInt(), parts[4].toInt(), parts[5].toInt());
        } else if (kind == "text") {
            m_text = QUrl::fromPercentEncoding(parts.value(1));
        } else if (kind == "done") {
            ++m_commandsDone;
        } else if (kind == "active" || kind == "inactive") {
            m_active = kind == "active";
        } else {
            m_events.append(QString::fromUtf8(line));
        }
    }
}

bool TestWindowProcess::send(const QByteArray& command) {
    const int done = m_commandsDone + 1;
    m_process->write(command + '\n');
    m_process->waitForBytesWritten(5000);
    return QTest::qWaitFor([this, done] { return m_commandsDone >= done; }, 20000);
}

bool TestWindowProcess::waitUntilReady(int milliseconds) {
    return QTest::qWaitFor([this] { return m_windowID != 0 || m_process->state() == QProcess::NotRunning; },
                           milliseconds) &&
           m_windowID != 0;
}

bool TestWindowProcess::activate(int milliseconds) {
    return send("activate") && QTest::qWaitFor([this] { return m_active; }, milliseconds);
}

bool TestWindowProcess::clear() {
    return send("clear") && QTest::qWaitFor([this] { return m_text.isEmpty(); }, 10000);
}
