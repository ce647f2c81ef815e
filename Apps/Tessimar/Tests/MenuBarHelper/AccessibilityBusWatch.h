#pragma once

#include <TestSupport/BusMonitor.h>

#include <QDBusConnection>
#include <QDBusMessage>
#include <QList>
#include <QSet>
#include <QString>
#include <QVariantList>

#include <memory>

namespace OrvoKeyboardHelper::Testing {

// The session's accessibility bus as dbus-monitor sees it, with marks of the test's own in it: the calls
// this process made between two marks are what one step of the test asked the applications.
class AccessibilityBusWatch {
public:
    AccessibilityBusWatch();
    AccessibilityBusWatch(const AccessibilityBusWatch&) = delete;
    AccessibilityBusWatch& operator=(const AccessibilityBusWatch&) = delete;
    ~AccessibilityBusWatch();

    // Whether the monitor watches and the marks' connection is up.
    bool isReady() const { return m_ready; }
    // Puts a mark in the bus's calls and waits until the monitor has read up to it.
    bool mark();
    // Calls to the bus daemon, on the marks' connection.
    QDBusMessage busCall(const QString& member, const QVariantList& arguments = {});
    // The calls of this process's own connections (the marks' left out) after mark `fromMark` (counted
    // from 1) and before the next one.
    QList<TestSupport::BusMonitor::Call> callsOfOursAfterMark(int fromMark);
    // The connections to the bus of the process `pid` (the marks' left out).
    QSet<QString> connectionsOf(qint64 pid);

private:
    bool isMark(const TestSupport::BusMonitor::Call& call) const;

    std::unique_ptr<TestSupport::BusMonitor> m_monitor;
    QString m_connectionName;
    QDBusConnection m_marks{QString()};
    int m_marked = 0;
    bool m_ready = false;
};

} // namespace OrvoKeyboardHelper::Testing
