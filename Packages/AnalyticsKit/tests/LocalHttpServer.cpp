#include "LocalHttpServer.h"

#include <QDeadlineTimer>
#include <QHostAddress>
#include <QHttpServerRequest>
#include <QHttpServerResponder>
#include <QJsonDocument>
#include <QTest>

QJsonObject LocalHttpServer::Request::json() const {
    return QJsonDocument::fromJson(body).object();
}

LocalHttpServer::LocalHttpServer() {
    m_server.setMissingHandler([this](const QHttpServerRequest& request, QHttpServerResponder&& responder) {
        Request recorded;
        recorded.method = request.method() == QHttpServerRequest::Method::Post ? QByteArrayLiteral("POST")
                                                                               : QByteArrayLiteral("OTHER");
        recorded.path = request.url().path();
        recorded.body = request.body();
        recorded.contentType = request.value(QByteArrayLiteral("Content-Type"));
        m_requests.append(recorded);

        Reply reply = m_defaults.value(recorded.path);
        QQueue<Reply>& scripted = m_scripted[recorded.path];
        if (!scripted.isEmpty())
            reply = scripted.dequeue();
        responder.write(reply.body, QByteArrayLiteral("application/json"),
                        static_cast<QHttpServerResponder::StatusCode>(reply.status));
    });
    m_port = m_server.listen(QHostAddress::LocalHost, 0);
}

QString LocalHttpServer::address() const {
    return QStringLiteral("http://127.0.0.1:%1").arg(m_port);
}

void LocalHttpServer::enqueue(const QString& path, Reply reply) {
    m_scripted[path].enqueue(reply);
}

void LocalHttpServer::setDefaultReply(const QString& path, Reply reply) {
    m_defaults.insert(path, reply);
}

QList<LocalHttpServer::Request> LocalHttpServer::requests(const QString& path) const {
    QList<Request> matching;
    for (const Request& request : m_requests) {
        if (request.path == path)
            matching.append(request);
    }
    return matching;
}

bool LocalHttpServer::waitForRequests(const QString& path, int count, std::chrono::milliseconds limit) {
    QDeadlineTimer deadline(limit);
    while (requests(path).size() < count) {
        if (deadline.hasExpired())
            return false;
        QTest::qWait(5);
    }
    return true;
}
