#pragma once

#include <QString>
#include <QStringList>
#include <QtGlobal>

namespace TestSupport {

// Every QML warning or error printed while one of these lives, from whichever engine or thread printed it
// (a failed binding, a binding loop, a TypeError, a property a created object could not take, a console
// warning), each message once; other messages pass on unkept. Several may live at once, each keeping what
// is printed in its own lifetime.
class QmlWarningLog {
public:
    QmlWarningLog();
    ~QmlWarningLog();
    QmlWarningLog(const QmlWarningLog&) = delete;
    QmlWarningLog& operator=(const QmlWarningLog&) = delete;

    QStringList warnings() const;
    // Keeps `message` as a warning of its own (a component's error that was returned, not printed).
    void add(const QString& message);

    // The message handler's entry: keeps `message` when it comes from QML.
    void keep(QtMsgType type, const QMessageLogContext& context, const QString& message);

private:
    QStringList m_warnings;
};

// Fails the running test when `log` (a QmlWarningLog, or a PageHarness) kept a QML warning or error.
#define ORVO_VERIFY_NO_QML_WARNINGS(log)                                                                     \
    do {                                                                                                     \
        const QStringList orvoWarnings = (log).warnings();                                                   \
        QVERIFY2(orvoWarnings.isEmpty(), qPrintable(orvoWarnings.join(QLatin1Char('\n'))));                  \
    } while (false)

} // namespace TestSupport
