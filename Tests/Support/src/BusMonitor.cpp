#include <TestSupport/BusMonitor.h>

#include <QRegularExpression>
#include <QTest>

namespace TestSupport {

namespace {

QString field(const QString& line, const QString& name) {
    const QRegularExpression pattern(QStringLiteral("\\b%1=([^ ;]*)").arg(name));
    const QRegularExpressionMatch match = pattern.match(line);
    return match.hasMatch() ? match.captured(1) : QString();
}

} // namespace

BusMonitor::BusMonitor(const std::optional<QString>& address) {
    QStringList arguments = address ? QStringList{QStringLiteral("--address"), *address}
                                    : QStringList{QStringLiteral("--session")};
    arguments << QStringLiteral("type='method_call'");
    m_process.setProcessChannelMode(QProcess::SeparateChannels);
    m_process.start(QStringLiteral("dbus-monitor"), arguments);
    // It announces its own connection first.
    m_running =
        m_process.waitForStarted() &&
        QTest::qWaitFor(
            [this] { return m_process.bytesAvailable() > 0 || m_process.state() != QProcess::Running; },
            10000) &&
        m_process.state() == QProcess::Running;
}

BusMonitor::~BusMonitor() {
    m_process.kill();
    m_process.waitForFinished(5000);
}

void BusMonitor::read() {
    m_pending += m_process.readAllStandardOutput();
    qsizetype end;
    while ((end = m_pending.indexOf('\n')) >= 0) {
        const QString line = QString::fromUtf8(m_pending.left(end));
        m_pending.remove(0, end + 1);
        if (!line.startsWith(QLatin1Char(' '))) {
            if (m_current)
                m_calls.append(*std::exchange(m_current, std::nullopt));
            if (line.startsWith(QLatin1String("method call ")))
                m_current = Call{field(line, QStringLiteral("sender")),
                                 field(line, QStringLiteral("destination")),
                                 field(line, QStringLiteral("interface")),
                                 field(line, QStringLiteral("member")),
                                 {}};
            continue;
        }
        static const QRegularExpression text(QStringLiteral("^\\s*(?:variant\\s+)?string \"(.*)\"$"));
        const QRegularExpressionMatch match = text.match(line);
        if (m_current && match.hasMatch())
            m_current->strings.append(match.captured(1));
    }
}

QList<BusMonitor::Call> BusMonitor::calls() {
    read();
    // The last call's arguments come in the same write as its header.
    QList<Call> seen = m_calls;
    if (m_current)
        seen.append(*m_current);
    return seen;
}

QStringList BusMonitor::posts(const QString& busName) {
    QStringList names;
    for (const Call& call : calls()) {
        if (call.destination == busName && call.interface == QLatin1String("org.orvokeyboard.InterProcess") &&
            call.member == QLatin1String("Post") && !call.strings.isEmpty())
            names.append(call.strings.first());
    }
    return names;
}

bool BusMonitor::waitForPost(const QString& busName, const QString& name, int count,
                             std::chrono::milliseconds limit) {
    return QTest::qWaitFor([&] { return posts(busName).count(name) >= count; }, int(limit.count()));
}

} // namespace TestSupport
