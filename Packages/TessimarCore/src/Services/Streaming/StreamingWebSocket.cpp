#include <CommonKit/EventLoopResume.h>
#include <TessimarCore/Services/Streaming/StreamingWebSocket.h>

#include <QPointer>
#include <QWebSocket>

namespace TessimarCore {

using CommonKit::CancellationToken;
using CommonKit::CancelledError;
using CommonKit::URLError;

namespace {

QNetworkReply::NetworkError networkError(QAbstractSocket::SocketError error) {
    switch (error) {
    case QAbstractSocket::ConnectionRefusedError:
        return QNetworkReply::ConnectionRefusedError;
    case QAbstractSocket::RemoteHostClosedError:
        return QNetworkReply::RemoteHostClosedError;
    case QAbstractSocket::HostNotFoundError:
        return QNetworkReply::HostNotFoundError;
    case QAbstractSocket::SocketTimeoutError:
        return QNetworkReply::TimeoutError;
    case QAbstractSocket::NetworkError:
        return QNetworkReply::TemporaryNetworkFailureError;
    case QAbstractSocket::SslHandshakeFailedError:
        return QNetworkReply::SslHandshakeFailedError;
    case QAbstractSocket::ProxyConnectionRefusedError:
        return QNetworkReply::ProxyConnectionRefusedError;
    case QAbstractSocket::ProxyConnectionClosedError:
        return QNetworkReply::ProxyConnectionClosedError;
    case QAbstractSocket::ProxyNotFoundError:
        return QNetworkReply::ProxyNotFoundError;
    default:
        return QNetworkReply::UnknownNetworkError;
    }
}

} // namespace

StreamingWebSocket::StreamingWebSocket(QNetworkRequest request, std::chrono::milliseconds openingLimit,
                                       QObject* parent)
    : QObject(parent)
    , m_request(std::move(request))
    , m_openingLimit(openingLimit)
    , m_socket(new QWebSocket(QString(), QWebSocketProtocol::VersionLatest, this))
    , m_incoming(std::make_shared<CommonKit::AsyncChannel<Message>>()) {
    m_openingTimer.setSingleShot(true);
    QObject::connect(&m_openingTimer, &QTimer::timeout, this, [this] {
        if (m_open || m_ended)
            return;
        recordFailure(URLError(QNetworkReply::TimeoutError,
                               QStringLiteral("The WebSocket opening handshake timed out")));
        m_socket->abort();
        end();
    });
    QObject::connect(m_socket, &QWebSocket::connected, this, [this] {
        m_openingTimer.stop();
        if (m_ended)
            return;
        m_open = true;
        for (const auto& waiter : std::exchange(m_openWaiters, {}))
            waiter->resolve(true);
        for (const auto& pending : m_pendingPongs)
            m_socket->ping(pending.payload);
    });
    QObject::connect(m_socket, &QWebSocket::disconnected, this, [this] { end(); });
    QObject::connect(m_socket, qOverload<QAbstractSocket::SocketError>(&QWebSocket::error), this,
                     [this](QAbstractSocket::SocketError error) {
                         recordFailure(URLError(networkError(error), m_socket->errorString()));
                         // A failed opening (a refused upgrade among them) is final, even where the
                         // server keeps the connection open.
                         if (!m_open && !m_ended) {
                             m_socket->abort();
                             end();
                         }
                     });
    // Qt announces the close while the socket is still open only when the server's close frame arrived
    // (or we close ourselves); a dropped connection or a refused upgrade never comes this way.
    QObject::connect(m_socket, &QWebSocket::aboutToClose, this, [this] {
        if (m_closingByUs || m_closeFrame || m_socket->state() != QAbstractSocket::ConnectedState)
            return;
        m_closeFrame = CloseFrame{int(m_socket->closeCode()), m_socket->closeReason().toUtf8()};
    });
    QObject::connect(m_socket, &QWebSocket::textMessageReceived, this, [this](const QString& text) {
        m_incoming->send(Message{Message::Kind::text, text, {}});
    });
    QObject::connect(m_socket, &QWebSocket::binaryMessageReceived, this, [this](const QByteArray& data) {
        m_incoming->send(Message{Message::Kind::binary, {}, data});
    });
    QObject::connect(m_socket, &QWebSocket::pong, this, [this](quint64, const QByteArray& payload) {
        for (auto it = m_pendingPongs.begin(); it != m_pendingPongs.end(); ++it) {
            if (it->payload == payload) {
                const PongHandler handler = std::move(it->handler);
                m_pendingPongs.erase(it);
                handler(std::nullopt);
                return;
            }
        }
    });
}

StreamingWebSocket::~StreamingWebSocket() {
    m_socket->disconnect(this);
    if (!m_ended) {
        m_closingByUs = true;
        if (m_open)
            m_socket->close(QWebSocketProtocol::CloseCodeGoingAway);
        else
            m_socket->abort();
        recordFailure(URLError::cancelled());
        end();
    }
    delete m_socket;
}

void StreamingWebSocket::start() {
    m_openingTimer.start(m_openingLimit);
    m_socket->open(m_request);
}

QCoro::Task<StreamingWebSocket::Message> StreamingWebSocket::receive(CancellationToken token) {
    const auto incoming = m_incoming;
    std::optional<Message> message = co_await incoming->next(std::move(token));
    if (!message)
        throw URLError(QNetworkReply::RemoteHostClosedError,
                       QStringLiteral("The WebSocket connection is closed"));
    co_return std::move(*message);
}

QCoro::Task<> StreamingWebSocket::sendText(QString text, CancellationToken token) {
    co_await send(Message::Kind::text, text.toUtf8(), std::move(token));
}

QCoro::Task<> StreamingWebSocket::sendBinary(QByteArray data, CancellationToken token) {
    co_await send(Message::Kind::binary, std::move(data), std::move(token));
}

QCoro::Task<> StreamingWebSocket::send(Message::Kind kind, QByteArray payload, CancellationToken token) {
    token.throwIfCancelled();
    if (!m_open && !m_ended) {
        const QPointer<StreamingWebSocket> self(this);
        auto opened = std::make_shared<CommonKit::Completion<bool>>();
        m_openWaiters.push_back(opened);
        const CommonKit::CancellationRegistration registration =
            token.onCancel([opened] { opened->fail(std::make_exception_ptr(CancelledError())); });
        const bool isOpen = co_await CommonKit::awaitCompletion(opened);
        if (!self)
            throw URLError::cancelled();
        if (!isOpen)
            throw notOpenError();
    }
    if (!m_open)
        throw notOpenError();
    // Qt has no per-message completion: a message is sent once Qt took all of it.
    const qint64 written = kind == Message::Kind::text ? m_socket->sendTextMessage(QString::fromUtf8(payload))
                                                       : m_socket->sendBinaryMessage(payload);
    if (written <= 0 || written != payload.size())
        throw URLError(QNetworkReply::UnknownNetworkError,
                       QStringLiteral("The WebSocket did not take the whole message"));
}

void StreamingWebSocket::sendPing(PongHandler handler) {
    if (m_ended) {
        CommonKit::postToCurrentEventLoop(
            [handler = std::move(handler)] { handler(QStringLiteral("The WebSocket is not open")); });
        return;
    }
    const QByteArray payload = QByteArray::number(++m_pingCount);
    m_pendingPongs.push_back(PendingPong{payload, std::move(handler)});
    // A ping during the opening goes out once the socket is open.
    if (m_open)
        m_socket->ping(payload);
}

void StreamingWebSocket::cancel(QWebSocketProtocol::CloseCode code, const QString& reason) {
    if (m_ended)
        return;
    m_closingByUs = true;
    m_openingTimer.stop();
    recordFailure(URLError::cancelled());
    if (m_open)
        m_socket->close(code, reason);
    else
        m_socket->abort();
    end();
}

std::optional<QByteArray> StreamingWebSocket::closeReason() const {
    if (!m_closeFrame)
        return std::nullopt;
    return m_closeFrame->reason;
}

URLError StreamingWebSocket::notOpenError() const {
    return m_failure.value_or(
        URLError(QNetworkReply::RemoteHostClosedError, QStringLiteral("The WebSocket is not connected")));
}

void StreamingWebSocket::recordFailure(URLError failure) {
    // The first failure says most (a refused upgrade is followed by the closed connection).
    if (!m_failure)
        m_failure = std::move(failure);
}

void StreamingWebSocket::end() {
    if (m_ended)
        return;
    m_ended = true;
    m_open = false;
    m_openingTimer.stop();
    // The receiver learns first, so it reports the end before a waiting send does.
    m_incoming->finish(std::make_exception_ptr(notOpenError()));
    for (const auto& waiter : std::exchange(m_openWaiters, {}))
        waiter->resolve(false);
    for (auto& pending : std::exchange(m_pendingPongs, {}))
        pending.handler(QStringLiteral("The WebSocket connection ended before the pong"));
}

} // namespace TessimarCore
