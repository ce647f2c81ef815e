#include <TestSupport/QmlWarningLog.h>

#include <QList>

#include <mutex>

namespace TestSupport {

namespace {

// The live logs and the handler that was in place before the first of them (QtTest's own). Messages
// come from any thread.
struct QmlWarningLogs {
    std::recursive_mutex lock;
    QList<QmlWarningLog*> logs;
    QtMessageHandler previous = nullptr;
};

QmlWarningLogs& qmlWarningLogs() {
    static QmlWarningLogs logs;
    return logs;
}

void qmlWarningLogHandler(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    QmlWarningLogs& logs = qmlWarningLogs();
    QtMessageHandler previous = nullptr;
    {
        const std::lock_guard guard(logs.lock);
        for (QmlWarningLog* log : logs.logs)
            log->keep(type, context, message);
        previous = logs.previous;
    }
    if (previous)
        previous(type, context, message);
}

// QML's own categories, and the engine's messages, which name their document ("qrc:/….qml:12:5: …").
bool isQmlMessage(const QMessageLogContext& context, const QString& message) {
    const QLatin1String category(context.category ? context.category : "");
    if (category == QLatin1String("qml") || category == QLatin1String("js") ||
        category.startsWith(QLatin1String("qt.qml")))
        return true;
    return message.contains(QLatin1String(".qml:")) || message.contains(QLatin1String(".qml "));
}

} // namespace

QmlWarningLog::QmlWarningLog() {
    QmlWarningLogs& logs = qmlWarningLogs();
    const std::lock_guard guard(logs.lock);
    if (logs.logs.isEmpty())
        logs.previous = qInstallMessageHandler(qmlWarningLogHandler);
    logs.logs.append(this);
}

QmlWarningLog::~QmlWarningLog() {
    QmlWarningLogs& logs = qmlWarningLogs();
    const std::lock_guard guard(logs.lock);
    logs.logs.removeOne(this);
    if (logs.logs.isEmpty())
        qInstallMessageHandler(logs.previous);
}

QStringList QmlWarningLog::warnings() const {
    const std::lock_guard guard(qmlWarningLogs().lock);
    return m_warnings;
}

void QmlWarningLog::add(const QString& message) {
    const std::lock_guard guard(qmlWarningLogs().lock);
    if (!m_warnings.contains(message))
        m_warnings.append(message);
}

void QmlWarningLog::keep(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    if (type == QtDebugMsg || type == QtInfoMsg || !isQmlMessage(context, message))
        return;
    add(message);
}

} // namespace TestSupport
