#include "TestWindowProcess.h"

#include <QTest>
#include <QUrl>

namespace {

QStringList argumentsFor(const TestWindowProcess::Options& options) {
    QStringList arguments{QStringLiteral("--app-name"), options.appName, QStringLiteral("--title"),
                          options.title};
    if (!options.desktopFileName.isEmpty())
        arguments += {QStringLiteral("--desktop-file-name"), options.desktopFileName};
    return arguments;
}

// No session bus, so Qt's accessibility bridge stays off: with it the window sends every key to the
// accessibility registry, which all parallel tests share, and hands it to the field only when the answer
// comes back, so on a loaded machine typed keys arrived doubled, dropped and out of order. The tests of
// this window watch keys and focus, never its accessible tree.
QProcessEnvironment withoutSessionBus() {
    QProcessEnvironment environment;
    environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QStringLiteral("unix:path=/nonexistent"));
    return environment;
}

} // namespace

TestWindowProcess::TestWindowProcess(const Options& options)
    : m_process(
          QStringLiteral(ORVO_HELPER_TEST_WINDOW), argumentsFor(options),
          [this](const QByteArray& line) { takeReport(line); }, withoutSessionBus()) {}

void TestWindowProcess::takeReport(const QByteArray& line) {
    const QList<QByteArray> parts = line.split(' ');
    const QByteArray kind = parts.value(0);
    if (kind == "ready" && parts.size() == 6) {
        m_windowID = parts[1].toULong();
        m_pad = QRect(parts[2].toInt(), parts[3].toInt(), parts[4].toInt(), parts[5].toInt());
    } else if (kind == "text") {
        m_text = QUrl::fromPercentEncoding(parts.value(1));
    } else if (kind == "active" || kind == "inactive") {
        m_active = kind == "active";
    } else {
        m_events.append(QString::fromUtf8(line));
    }
}

bool TestWindowProcess::waitUntilReady(int milliseconds) {
    return QTest::qWaitFor([this] { return m_windowID != 0 || !m_process.isRunning(); }, milliseconds) &&
           m_windowID != 0;
}

bool TestWindowProcess::activate(int milliseconds) {
    return m_process.send("activate") && QTest::qWaitFor([this] { return m_active; }, milliseconds);
}

bool TestWindowProcess::clear() {
    return m_process.send("clear") && QTest::qWaitFor([this] { return m_text.isEmpty(); }, 10000);
}
