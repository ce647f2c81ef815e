#include <TestSupport/FieldsWindowProcess.h>

#include <QTest>
#include <QUrl>

namespace TestSupport {

FieldsWindowProcess::FieldsWindowProcess(Toolkit toolkit)
    : m_process(std::make_unique<QProcess>()) {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    m_process->setProcessEnvironment(environment);
    m_process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QObject::connect(m_process.get(), &QProcess::readyReadStandardOutput, [this] { readReports(); });
    m_process->start(
        QString::fromUtf8(toolkit == Toolkit::gtk ? ORVO_TEST_GTK_FIELDS_WINDOW : ORVO_TEST_FIELDS_WINDOW),
        {});
}

FieldsWindowProcess::~FieldsWindowProcess() {
    QObject::disconnect(m_process.get(), nullptr, nullptr, nullptr);
    if (m_process->state() == QProcess::NotRunning)
        return;
    m_process->write("quit\n");
    if (!m_process->waitForFinished(5000)) {
        m_process->kill();
        m_process->waitForFinished(5000);
    }
}

bool FieldsWindowProcess::waitUntilReady(int milliseconds) {
    return QTest::qWaitFor([this] { return m_ready; }, milliseconds);
}

bool FieldsWindowProcess::send(const QByteArray& command) {
    const int expected = m_commandsDone + 1;
    m_process->write(command + '\n');
    return QTest::qWaitFor([&] { return m_commandsDone >= expected; }, 20000);
}

bool FieldsWindowProcess::set(const QByteArray& field, const QString& text) {
    return send("set " + field + ' ' + QUrl::toPercentEncoding(text)) &&
           QTest::qWaitFor([&] { return m_texts.value(field) == text; }, 10000);
}

void FieldsWindowProcess::readReports() {
    m_pending += m_process->readAllStandardOutput();
    while (m_pending.contains('\n')) {
        const qsizetype end = m_pending.indexOf('\n');
        const QList<QByteArray> parts = m_pending.left(end).split(' ');
        m_pending.remove(0, end + 1);
        const QByteArray kind = parts.value(0);
        if (kind == "ready") {
            m_ready = true;
        } else if (kind == "done") {
            ++m_commandsDone;
        } else if (kind == "held") {
            ++m_heldRequests;
        } else if (kind == "released") {
            ++m_releasedRequests;
        } else if (kind == "text") {
            const QString text = QUrl::fromPercentEncoding(parts.value(2));
            m_texts.insert(parts.value(1), text);
            m_changes[parts.value(1)].append(text);
        } else if (kind == "key") {
            m_keys.append(QString::fromLatin1(parts.value(1) + ' ' + parts.value(2)));
        }
    }
}

} // namespace TestSupport
