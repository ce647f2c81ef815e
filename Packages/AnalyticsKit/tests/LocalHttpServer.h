#pragma once

#include <QByteArray>
#include <QHash>
#include <QHttpServer>
#include <QJsonObject>
#include <QList>
#include <QQueue>
#include <QString>

#include <chrono>

// A small HTTP service on 127.0.0.1 for the analytics and crash-report clients: every request is
// recorded; each path answers from its queue of scripted replies first, then with its default reply
// (200 with an empty body unless set).
class LocalHttpServer {
public:
    struct Request {
        QByteArray method;
        QString path;
        QByteArray body;
        QByteArray contentType;
        QJsonObject json() const;
    };
    struct Reply {
        int status = 200;
        QByteArray body;
    };

    LocalHttpServer();

    // "http://127.0.0.1:<port>".
    QString address() const;
    void enqueue(const QString& path, Reply reply);
    void setDefaultReply(const QString& path, Reply reply);
    QList<Request> requests(const QString& path) const;
    // Runs the event loop until `path` has seen `count` requests; false when `limit` passed first.
    bool waitForRequests(const QString& path, int count,
                         std::chrono::milliseconds limit = std::chrono::seconds(10));

private:
    QHttpServer m_server;
    quint16 m_port = 0;
    QList<Request> m_requests;
    QHash<QString, QQueue<Reply>> m_scripted;
    QHash<QString, Reply> m_defaults;
};
