#include <TestSupport/StandInBackEnd.h>

#include <QAbstractHttpServer>
#include <QHostAddress>
#include <QHttpServerRequest>
#include <QTcpSocket>
#include <QTest>
#include <QTimer>
#include <QUuid>
#include <QWebSocket>

#include <stdexcept>

namespace TestSupport {
namespace {

QByteArray methodName(QHttpServerRequest::Method method) {
    switch (method) {
    case QHttpServerRequest::Method::Get:
        return QByteArrayLiteral("GET");
    case QHttpServerRequest::Method::Put:
        return QByteArrayLiteral("PUT");
    case QHttpServerRequest::Method::Delete:
        return QByteArrayLiteral("DELETE");
    case QHttpServerRequest::Method::Post:
        return QByteArrayLiteral("POST");
    case QHttpServerRequest::Method::Head:
        return QByteArrayLiteral("HEAD");
    case QHttpServerRequest::Method::Options:
        return QByteArrayLiteral("OPTIONS");
    case QHttpServerRequest::Method::Patch:
        return QByteArrayLiteral("PATCH");
    default:
        return QByteArrayLiteral("UNKNOWN");
    }
}

QByteArray reasonPhrase(int status) {
    switch (status) {
    case 200:
        return QByteArrayLiteral("OK");
    case 201:
        return QByteArrayLiteral("Created");
    case 204:
        return QByteArrayLiteral("No Content");
    case 304:
        return QByteArrayLiteral("Not Modified");
    case 400:
        return QByteArrayLiteral("Bad Request");
    case 401:
        return QByteArrayLiteral("Unauthorized");
    case 403:
        return QByteArrayLiteral("Forbidden");
    case 404:
        return QByteArrayLiteral("Not Found");
    case 409:
        return QByteArrayLiteral("Conflict");
    case 412:
        return QByteArrayLiteral("Precondition Failed");
    case 422:
        return QByteArrayLiteral("Unprocessable Entity");
    case 429:
        return QByteArrayLiteral("Too Many Requests");
    case 500:
        return QByteArrayLiteral("Internal Server Error");
    case 502:
        return QByteArrayLiteral("Bad Gateway");
    case 503:
        return QByteArrayLiteral("Service Unavailable");
    default:
        return QByteArrayLiteral("Status");
    }
}

// The status line and headers; a body of `contentLength` bytes follows, or chunks when it is negative.
QByteArray renderHead(const StandInReply& reply, const QByteArray& requestId, qint64 contentLength) {
    QByteArray head =
        "HTTP/1.1 " + QByteArray::number(reply.status()) + ' ' + reasonPhrase(reply.status()) + "\r\n";
    for (const auto& [name, value] : reply.headers())
        head += name + ": " + value + "\r\n";
    if (!reply.hasHeader("X-Request-Id"))
        head += "X-Request-Id: " + requestId + "\r\n";
    if (contentLength < 0)
        head += "Transfer-Encoding: chunked\r\n\r\n";
    else
        head += "Content-Length: " + QByteArray::number(contentLength) + "\r\n\r\n";
    return head;
}

QByteArray chunk(const QByteArray& bytes) {
    return QByteArray::number(bytes.size(), 16) + "\r\n" + bytes + "\r\n";
}

} // namespace

class StandInBackEnd::Server final : public QAbstractHttpServer {
public:
    explicit Server(StandInBackEnd& owner)
        : m_owner(owner) {}

protected:
    bool handleRequest(const QHttpServerRequest& request, QTcpSocket* socket) override {
        // Qt asks before it hands an upgrade to the WebSocket side; answering here would put an HTTP reply
        // in front of the switch of protocols.
        if (m_owner.m_acceptsWebSockets &&
            request.value(QByteArrayLiteral("upgrade"))
                    .compare(QByteArrayLiteral("websocket"), Qt::CaseInsensitive) == 0)
            return true;
        RecordedRequest recorded;
        recorded.receivedAt = QDateTime::currentDateTimeUtc();
        recorded.method = methodName(request.method());
        recorded.path = request.url().path();
        recorded.query = request.query();
        recorded.headers = request.headers();
        recorded.body = request.body();
        m_owner.handle(std::move(recorded), socket);
        return true;
    }

    void missingHandler(const QHttpServerRequest&, QTcpSocket*) override {}

private:
    StandInBackEnd& m_owner;
};

StandInBackEnd::StandInBackEnd(const QString& pathPrefix, QObject* parent)
    : QObject(parent)
    , m_prefix(pathPrefix.endsWith(QLatin1Char('/')) ? pathPrefix.chopped(1) : pathPrefix)
    , m_server(std::make_unique<Server>(*this)) {
    m_port = m_server->listen(QHostAddress::LocalHost, 0);
    if (m_port == 0)
        throw std::runtime_error("the stand-in back end cannot listen on 127.0.0.1");
}

StandInBackEnd::~StandInBackEnd() = default;

QUrl StandInBackEnd::baseUrl() const {
    QUrl url;
    url.setScheme(QStringLiteral("http"));
    url.setHost(QStringLiteral("127.0.0.1"));
    url.setPort(m_port);
    url.setPath(m_prefix);
    return url;
}

void StandInBackEnd::setHandler(const QByteArray& method, const QString& route, Handler handler) {
    m_routes[{method, route}].handler = std::move(handler);
}

void StandInBackEnd::enqueue(const QByteArray& method, const QString& route, const StandInReply& reply) {
    m_routes[{method, route}].queue.push_back(reply);
}

int StandInBackEnd::queuedCount(const QByteArray& method, const QString& route) const {
    const auto found = m_routes.find({method, route});
    return found == m_routes.end() ? 0 : int(found->second.queue.size());
}

QList<RecordedRequest> StandInBackEnd::requests(const QString& route) const {
    QList<RecordedRequest> matching;
    for (const auto& request : m_requests) {
        if (request.route == route)
            matching.append(request);
    }
    return matching;
}

int StandInBackEnd::requestCount(const QString& route) const {
    return int(requests(route).size());
}

bool StandInBackEnd::waitForRequests(const QString& route, int count, std::chrono::milliseconds limit) {
    return QTest::qWaitFor([&] { return requestCount(route) >= count; }, int(limit.count()));
}

void StandInBackEnd::acceptWebSockets(std::function<void(std::unique_ptr<QWebSocket>)> handler) {
    m_acceptsWebSockets = true;
    QObject::connect(m_server.get(), &QAbstractHttpServer::newWebSocketConnection, this, [this, handler] {
        while (m_server->hasPendingWebSocketConnections())
            handler(m_server->nextPendingWebSocketConnection());
    });
}

int StandInBackEnd::heldCount(const QString& route) const {
    int count = 0;
    for (const auto& held : m_held) {
        if (held.request.route == route)
            ++count;
    }
    return count;
}

void StandInBackEnd::releaseHeld(const QString& route) {
    std::vector<Held> releasing;
    std::vector<Held> staying;
    for (auto& held : m_held)
        (route.isEmpty() || held.request.route == route ? releasing : staying).push_back(std::move(held));
    m_held = std::move(staying);
    for (auto& held : releasing)
        perform(held.request, replyFromHandler(held.request), held.socket);
}

void StandInBackEnd::handle(RecordedRequest request, QTcpSocket* socket) {
    request.sequence = m_nextSequence++;
    request.route = request.path.startsWith(m_prefix + QLatin1Char('/'))
                        ? request.path.mid(m_prefix.size() + 1)
                        : request.path;
    request.requestId = QUuid::createUuid().toByteArray(QUuid::WithoutBraces);
    m_requests.append(request);
    if (socket)
        connect(socket, &QTcpSocket::disconnected, this,
                [this, sequence = request.sequence] { Q_EMIT connectionClosed(sequence); });
    Q_EMIT requestReceived(request);

    auto& route = m_routes[{request.method, request.route}];
    StandInReply reply = StandInReply::hold();
    if (!route.queue.empty()) {
        reply = route.queue.front();
        route.queue.pop_front();
    } else {
        reply = replyFromHandler(request);
    }
    perform(request, reply, QPointer<QTcpSocket>(socket));
}

StandInReply StandInBackEnd::replyFromHandler(const RecordedRequest& request) {
    const auto found = m_routes.find({request.method, request.route});
    if (found != m_routes.end() && found->second.handler)
        return found->second.handler(request);
    return StandInReply::serviceError(404, QStringLiteral("NOT_FOUND"),
                                      QStringLiteral("No route for ") + QString::fromLatin1(request.method) +
                                          QLatin1Char(' ') + request.path,
                                      {}, QStringLiteral("not_found"));
}

void StandInBackEnd::perform(const RecordedRequest& request, const StandInReply& reply,
                             QPointer<QTcpSocket> socket) {
    if (reply.delay().count() > 0) {
        QTimer::singleShot(reply.delay(), this, [this, request, reply = reply.withDelay({}), socket] {
            perform(request, reply, socket);
        });
        return;
    }
    if (reply.kind() == StandInReply::Kind::hold) {
        m_held.push_back({request, socket});
        return;
    }
    write(request, reply, socket);
}

void StandInBackEnd::write(const RecordedRequest& request, const StandInReply& reply,
                           QPointer<QTcpSocket> socket) {
    // The client may have gone (time-out, abort) while the reply was delayed or held.
    if (!socket || socket->state() != QAbstractSocket::ConnectedState)
        return;
    switch (reply.kind()) {
    case StandInReply::Kind::respond:
        socket->write(renderHead(reply, request.requestId, reply.body().size()) + reply.body());
        break;
    case StandInReply::Kind::truncatedBody:
        socket->write(renderHead(reply, request.requestId, reply.body().size() + 64) + reply.body());
        socket->disconnectFromHost();
        break;
    case StandInReply::Kind::notHttp:
        socket->write(reply.body());
        socket->disconnectFromHost();
        break;
    case StandInReply::Kind::dropConnection:
        socket->abort();
        break;
    case StandInReply::Kind::streamed:
        socket->write(renderHead(reply, request.requestId, -1));
        writePiece(reply, 0, socket);
        break;
    case StandInReply::Kind::hold:
        break;
    }
}

void StandInBackEnd::writePiece(const StandInReply& reply, qsizetype index, QPointer<QTcpSocket> socket) {
    if (!socket || socket->state() != QAbstractSocket::ConnectedState)
        return;
    if (index == reply.pieces().size()) {
        switch (reply.streamEnd()) {
        case StandInReply::StreamEnd::complete:
            socket->write("0\r\n\r\n");
            break;
        case StandInReply::StreamEnd::cut:
            // What was written still arrives; the body then ends without its last chunk.
            socket->disconnectFromHost();
            break;
        case StandInReply::StreamEnd::stall:
            break;
        }
        return;
    }
    const auto& piece = reply.pieces().at(index);
    const auto send = [this, reply, index, socket] {
        if (!socket || socket->state() != QAbstractSocket::ConnectedState)
            return;
        if (!reply.pieces().at(index).bytes.isEmpty())
            socket->write(chunk(reply.pieces().at(index).bytes));
        socket->flush();
        writePiece(reply, index + 1, socket);
    };
    if (piece.pauseBefore.count() > 0)
        QTimer::singleShot(piece.pauseBefore, this, send);
    else
        send();
}

} // namespace TestSupport
