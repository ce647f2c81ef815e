#include <TestSupport/ReportingPage.h>

#include <QFile>
#include <QHttpServer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>
#include <QUrlQuery>
#include <QWebSocket>
#include <QWebSocketServer>

namespace TestSupport {

ReportingPage::ReportingPage()
    : m_http(std::make_unique<QHttpServer>())
    , m_reports(std::make_unique<QWebSocketServer>(QStringLiteral("reporting page"),
                                                   QWebSocketServer::NonSecureMode)) {
    QFile file(QStringLiteral(ORVO_TEST_SUPPORT_DIR "/Browser/reporting-page.html"));
    const QByteArray page = file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    m_http->route(QStringLiteral("/page.html"), [page] {
        return QHttpServerResponse(QByteArrayLiteral("text/html; charset=utf-8"), page);
    });
    const quint16 httpPort = m_http->listen(QHostAddress::LocalHost, 0);
    if (page.isEmpty() || httpPort == 0 || !m_reports->listen(QHostAddress::LocalHost, 0))
        return;
    QObject::connect(m_reports.get(), &QWebSocketServer::newConnection, this, [this] {
        while (QWebSocket* socket = m_reports->nextPendingConnection()) {
            socket->setParent(this);
            // A page that loads again replaces the earlier one.
            m_page = socket;
            QObject::connect(socket, &QWebSocket::textMessageReceived, this, &ReportingPage::receive);
        }
    });
    m_url = QUrl(QStringLiteral("http://127.0.0.1:%1/page.html").arg(httpPort));
    m_url.setQuery(QUrlQuery{{QStringLiteral("report"), QString::number(m_reports->serverPort())}});
}

ReportingPage::~ReportingPage() = default;

bool ReportingPage::waitUntilConnected(int milliseconds) {
    return QTest::qWaitFor([this] { return m_page && m_page->isValid(); }, milliseconds);
}

bool ReportingPage::clear(const QString& field, int milliseconds) {
    return command(QStringLiteral("clear"), field, QString(), milliseconds);
}

bool ReportingPage::fill(const QString& field, const QString& text, int milliseconds) {
    return command(QStringLiteral("fill"), field, text, milliseconds);
}

bool ReportingPage::blur(int milliseconds) {
    return command(QStringLiteral("blur"), QString(), QString(), milliseconds);
}

std::optional<QPoint> ReportingPage::locate(const QString& field, int milliseconds) {
    if (!m_page)
        return std::nullopt;
    const int id = ++m_commands;
    m_page->sendTextMessage(
        QString::fromUtf8(QJsonDocument(QJsonObject{{QStringLiteral("command"), QStringLiteral("locate")},
                                                    {QStringLiteral("field"), field},
                                                    {QStringLiteral("id"), id}})
                              .toJson(QJsonDocument::Compact)));
    if (!QTest::qWaitFor([this, id] { return m_done == id; }, milliseconds))
        return std::nullopt;
    return m_donePosition;
}

bool ReportingPage::command(const QString& command, const QString& field, const QString& text,
                            int milliseconds) {
    if (!m_page)
        return false;
    // The window may take the keyboard focus a while after it shows: ask until the page has it.
    return QTest::qWaitFor(
        [&] {
            const int id = ++m_commands;
            m_page->sendTextMessage(
                QString::fromUtf8(QJsonDocument(QJsonObject{{QStringLiteral("command"), command},
                                                            {QStringLiteral("field"), field},
                                                            {QStringLiteral("text"), text},
                                                            {QStringLiteral("id"), id}})
                                      .toJson(QJsonDocument::Compact)));
            if (!QTest::qWaitFor([this, id] { return m_done == id; }, 10000))
                return false;
            m_inputs.remove(field);
            m_values.insert(field, text);
            if (!m_doneFocused)
                QTest::qWait(100);
            return m_doneFocused;
        },
        milliseconds);
}

void ReportingPage::receive(const QString& message) {
    const QJsonObject report = QJsonDocument::fromJson(message.toUtf8()).object();
    const QString event = report.value(QStringLiteral("event")).toString();
    const QString field = report.value(QStringLiteral("field")).toString();
    if (event == QLatin1String("input")) {
        const QString value = report.value(QStringLiteral("value")).toString();
        m_values.insert(field, value);
        m_inputs[field].append({report.value(QStringLiteral("inputType")).toString(), value});
    } else if (event == QLatin1String("focus")) {
        m_focused = field;
    } else if (event == QLatin1String("blur")) {
        if (m_focused == field)
            m_focused.clear();
    } else if (event == QLatin1String("copy")) {
        ++m_copies;
    } else if (event == QLatin1String("contextmenu")) {
        ++m_contextMenus;
    } else if (event == QLatin1String("done")) {
        m_donePosition =
            QPoint(report.value(QStringLiteral("x")).toInt(), report.value(QStringLiteral("y")).toInt());
        m_done = report.value(QStringLiteral("id")).toInt();
        m_doneFocused = report.value(QStringLiteral("focused")).toBool();
    }
}

} // namespace TestSupport
