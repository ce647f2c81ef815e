#pragma once

#include <TestSupport/RecordedRequest.h>
#include <TestSupport/StandInReply.h>

#include <QObject>
#include <QPointer>
#include <QUrl>

#include <chrono>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <vector>

class QTcpSocket;
class QWebSocket;

namespace TestSupport {

// The hosted services, played on 127.0.0.1 on a port of its own, for tests that talk to them over real
// HTTP. Each route (method + path below the prefix) answers from its queue of scripted replies first, one
// per request, then from its handler; a route with neither answers 404 in the error envelope. Every
// request is recorded in arrival order. Lives on the thread that creates it; the tests' event loop runs it.
class StandInBackEnd : public QObject {
    Q_OBJECT

public:
    using Handler = std::function<StandInReply(const RecordedRequest&)>;

    explicit StandInBackEnd(const QString& pathPrefix = QStringLiteral("/api/internal/v1"),
                            QObject* parent = nullptr);
    ~StandInBackEnd() override;

    // "http://127.0.0.1:<port><prefix>", the address clients are configured with.
    QUrl baseUrl() const;
    quint16 port() const { return m_port; }

    void setHandler(const QByteArray& method, const QString& route, Handler handler);
    void enqueue(const QByteArray& method, const QString& route, const StandInReply& reply);
    int queuedCount(const QByteArray& method, const QString& route) const;

    QList<RecordedRequest> requests() const { return m_requests; }
    QList<RecordedRequest> requests(const QString& route) const;
    int requestCount(const QString& route) const;
    void clearRequests() { m_requests.clear(); }

    // Runs the event loop until `route` has seen `count` requests in all; false when `limit` passed first.
    bool waitForRequests(const QString& route, int count,
                         std::chrono::milliseconds limit = std::chrono::seconds(10));

    // Hands every WebSocket upgrade on this back end's port to `handler`; without one, upgrades are closed.
    void acceptWebSockets(std::function<void(std::unique_ptr<QWebSocket>)> handler);

    int heldCount(const QString& route) const;
    // Answers the held requests of `route` (all routes when empty) with their route's handler.
    void releaseHeld(const QString& route = {});

Q_SIGNALS:
    void requestReceived(const TestSupport::RecordedRequest& request);
    // The connection that carried the request of that sequence number has closed, from either side.
    void connectionClosed(qint64 sequence);

private:
    class Server;
    struct Route {
        std::deque<StandInReply> queue;
        Handler handler;
    };
    struct Held {
        RecordedRequest request;
        QPointer<QTcpSocket> socket;
    };

    void handle(RecordedRequest request, QTcpSocket* socket);
    StandInReply replyFromHandler(const RecordedRequest& request);
    void perform(const RecordedRequest& request, const StandInReply& reply, QPointer<QTcpSocket> socket);
    void write(const RecordedRequest& request, const StandInReply& reply, QPointer<QTcpSocket> socket);
    void writePiece(const StandInReply& reply, qsizetype index, QPointer<QTcpSocket> socket);

    const QString m_prefix;
    std::unique_ptr<Server> m_server;
    quint16 m_port = 0;
    qint64 m_nextSequence = 1;
    std::map<std::pair<QByteArray, QString>, Route> m_routes;
    QList<RecordedRequest> m_requests;
    std::vector<Held> m_held;
    bool m_acceptsWebSockets = false;
};

} // namespace TestSupport
