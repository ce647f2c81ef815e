#include "AccessibilityBusWatch.h"

#include <QCoreApplication>
#include <QDBusReply>
#include <QTest>

#include <algorithm>

namespace OrvoKeyboardHelper::Testing {

AccessibilityBusWatch::AccessibilityBusWatch()
    : m_connectionName(QStringLiteral("accessibility-bus-marks")) {
    const QDBusReply<QString> address = QDBusConnection::sessionBus().call(
        QDBusMessage::createMethodCall(QStringLiteral("org.a11y.Bus"), QStringLiteral("/org/a11y/bus"),
                                       QStringLiteral("org.a11y.Bus"), QStringLiteral("GetAddress")));
    if (!address.isValid())
        return;
    m_monitor = std::make_unique<TestSupport::BusMonitor>(address.value());
    if (!QTest::qWaitFor([this] { return m_monitor->isRunning(); }, 10000))
        return;
    m_marks = QDBusConnection::connectToBus(address.value(), m_connectionName);
    m_ready = m_marks.isConnected();
}

AccessibilityBusWatch::~AccessibilityBusWatch() {
    QDBusConnection::disconnectFromBus(m_connectionName);
}

QDBusMessage AccessibilityBusWatch::busCall(const QString& member, const QVariantList& arguments) {
    QDBusMessage call = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.DBus"),
                                                       QStringLiteral("/org/freedesktop/DBus"),
                                                       QStringLiteral("org.freedesktop.DBus"), member);
    call.setArguments(arguments);
    return m_marks.call(call);
}

bool AccessibilityBusWatch::isMark(const TestSupport::BusMonitor::Call& call) const {
    return call.member == QLatin1String("GetId") && call.sender == m_marks.baseService();
}

bool AccessibilityBusWatch::mark() {
    busCall(QStringLiteral("GetId"));
    ++m_marked;
    return QTest::qWaitFor(
        [this] {
            const QList<TestSupport::BusMonitor::Call> calls = m_monitor->calls();
            return std::count_if(calls.cbegin(), calls.cend(),
                                 [this](const TestSupport::BusMonitor::Call& call) {
                                     return isMark(call);
                                 }) >= m_marked;
        },
        10000);
}

QSet<QString> AccessibilityBusWatch::connectionsOf(qint64 pid) {
    QSet<QString> connections;
    for (const QString& name : busCall(QStringLiteral("ListNames")).arguments().value(0).toStringList()) {
        const QDBusMessage owner = busCall(QStringLiteral("GetConnectionUnixProcessID"), {name});
        if (name.startsWith(QLatin1Char(':')) && name != m_marks.baseService() &&
            owner.arguments().value(0).toLongLong() == pid)
            connections.insert(name);
    }
    return connections;
}

QList<TestSupport::BusMonitor::Call> AccessibilityBusWatch::callsOfOursAfterMark(int fromMark) {
    // Other programs on a shared bus look applications up too.
    const QSet<QString> ours = connectionsOf(QCoreApplication::applicationPid());
    QList<TestSupport::BusMonitor::Call> between;
    int seenMarks = 0;
    for (const TestSupport::BusMonitor::Call& call : m_monitor->calls()) {
        if (isMark(call) && ++seenMarks > fromMark)
            break;
        if (seenMarks == fromMark && ours.contains(call.sender))
            between.append(call);
    }
    return between;
}

} // namespace OrvoKeyboardHelper::Testing
