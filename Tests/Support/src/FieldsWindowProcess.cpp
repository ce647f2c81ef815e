#include <TestSupport/FieldsWindowProcess.h>

#include <QTest>
#include <QUrl>

namespace TestSupport {

FieldsWindowProcess::FieldsWindowProcess(Toolkit toolkit, const QStringList& arguments)
    : m_process(QString::fromUtf8(toolkit == Toolkit::gtk       ? ORVO_TEST_GTK_FIELDS_WINDOW
                                  : toolkit == Toolkit::gtk4    ? ORVO_TEST_GTK4_FIELDS_WINDOW
                                  : toolkit == Toolkit::qtQuick ? ORVO_TEST_QUICK_FIELDS_WINDOW
                                                                : ORVO_TEST_FIELDS_WINDOW),
                arguments, [this](const QByteArray& line) { takeReport(line); }) {}

bool FieldsWindowProcess::waitUntilReady(int milliseconds) {
    return QTest::qWaitFor([this] { return m_ready; }, milliseconds);
}

bool FieldsWindowProcess::send(const QByteArray& command) {
    return m_process.send(command);
}

bool FieldsWindowProcess::set(const QByteArray& field, const QString& text) {
    return send("set " + field + ' ' + QUrl::toPercentEncoding(text)) &&
           QTest::qWaitFor([&] { return m_texts.value(field) == text; }, 10000);
}

void FieldsWindowProcess::takeReport(const QByteArray& line) {
    const QList<QByteArray> parts = line.split(' ');
    const QByteArray kind = parts.value(0);
    if (kind == "ready") {
        m_ready = true;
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

} // namespace TestSupport
