#include <TestSupport/PrivateBus.h>

#include <QFile>

namespace TestSupport {
namespace {

// Everyone may own and call anything; no service folders, so nothing starts on demand. The socket sits
// in /tmp: a test's own temporary folder can be too deep for a socket address.
const char configuration[] = R"(<busconfig>
  <type>session</type>
  <listen>unix:tmpdir=/tmp</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
)";

} // namespace

PrivateBus::PrivateBus() {
    if (!m_folder.isValid())
        return;
    const QString configPath = m_folder.filePath(QStringLiteral("bus.conf"));
    QFile config(configPath);
    if (!config.open(QIODevice::WriteOnly))
        return;
    config.write(configuration);
    config.close();

    m_daemon = std::make_unique<QProcess>();
    m_daemon->setProgram(QStringLiteral("dbus-daemon"));
    m_daemon->setArguments({QStringLiteral("--config-file=") + configPath, QStringLiteral("--nofork"),
                            QStringLiteral("--print-address=1")});
    m_daemon->setProcessChannelMode(QProcess::SeparateChannels);
    m_daemon->start();
    if (!m_daemon->waitForStarted(10'000))
        return;
    while (!m_daemon->canReadLine()) {
        if (!m_daemon->waitForReadyRead(10'000))
            return;
    }
    m_address = QString::fromUtf8(m_daemon->readLine()).trimmed();
}

PrivateBus::~PrivateBus() {
    for (const QString& name : std::as_const(m_connectionNames))
        QDBusConnection::disconnectFromBus(name);
    if (m_daemon && m_daemon->state() != QProcess::NotRunning) {
        m_daemon->terminate();
        if (!m_daemon->waitForFinished(5'000)) {
            m_daemon->kill();
            m_daemon->waitForFinished(5'000);
        }
    }
}

QDBusConnection PrivateBus::connect(const QString& name) {
    m_connectionNames << name;
    return QDBusConnection::connectToBus(m_address, name);
}

} // namespace TestSupport
