#pragma once

#include <CommonKit/AsyncChannel.h>
#include <CommonKit/CancellationToken.h>
#include <CommonKit/Completion.h>
#include <CommonKit/URLError.h>

#include <QByteArray>
#include <QCoroTask>
#include <QNetworkRequest>
#include <QObject>
#include <QString>
#include <QTimer>
#include <QWebSocketProtocol>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QWebSocket;

namespace TessimarCore {

// One client WebSocket of the streaming speech session, with the operations the client's loops await:
// receive one message, send one message, ping with a pong handler, close with a code. What QWebSocket
// leaves out is added here: sends wait until the socket is open; the opening handshake has a time limit;
// the close code reads 0 unless the server's close frame arrived (Qt reports 1000 after a dropped
// connection or a refused upgrade). Transport failures are CommonKit::URLError. Main thread only.
class StreamingWebSocket final : public QObject {
    Q_OBJECT

public:
    struct Message {
        enum class Kind { text, binary };
        Kind kind = Kind::text;
        QString text;    // a text message
        QByteArray data; // a binary message
    };
    // Called once: without an error when the pong came, with one when the connection ended first.
    using PongHandler = std::function<void(std::optional<QString> error)>;

    StreamingWebSocket(QNetworkRequest request, std::chrono::milliseconds openingLimit,
                       QObject* parent = nullptr);
    ~StreamingWebSocket() override;

    // Opens the connection; an opening handshake that has not completed within the limit is aborted.
    void start();

    // The next message, in arrival order; once the connection ended and every message was taken, throws
    // the failure that ended it. Throws CommonKit::CancelledError when `token` is cancelled.
    QCoro::Task<Message> receive(CommonKit::CancellationToken token = {});
    // Done when Qt took the whole message; waits for the opening first. Throws URLError when the socket
    // is not open or did not take the message, CommonKit::CancelledError when `token` is cancelled.
    QCoro::Task<> sendText(QString text, CommonKit::CancellationToken token = {});
    QCoro::Task<> sendBinary(QByteArray data, CommonKit::CancellationToken token = {});
    // A ping sent during the opening goes out once the socket is open.
    void sendPing(PongHandler handler);

    // Closes with `code` (the close handshake when open, else the connection is dropped); everything
    // waiting ends. Later sends fail.
    void cancel(QWebSocketProtocol::CloseCode code, const QString& reason = {});

    // The server's close code, 0 when no close frame arrived.
    int closeCode() const { return m_closeFrame ? m_closeFrame->code : 0; }
    // The server's close reason as UTF-8 bytes; nothing when no close frame arrived.
    std::optional<QByteArray> closeReason() const;
    bool isOpen() const { return m_open; }

private:
    struct CloseFrame {
        int code = 0;
        QByteArray reason;
    };
    struct PendingPong {
        QByteArray payload;
        PongHandler handler;
    };

    QCoro::Task<> send(Message::Kind kind, QByteArray payload, CommonKit::CancellationToken token);
    CommonKit::URLError notOpenError() const;
    void recordFailure(CommonKit::URLError failure);
    void end();

    QNetworkRequest m_request;
    std::chrono::milliseconds m_openingLimit;
    QWebSocket* m_socket;
    QTimer m_openingTimer;
    std::shared_ptr<CommonKit::AsyncChannel<Message>> m_incoming;
    std::vector<std::shared_ptr<CommonKit::Completion<bool>>> m_openWaiters;
    std::vector<PendingPong> m_pendingPongs;
    quint64 m_pingCount = 0;
    std::optional<CommonKit::URLError> m_failure;
    std::optional<CloseFrame> m_closeFrame;
    bool m_open = false;
    bool m_ended = false;
    bool m_closingByUs = false;
};

} // namespace TessimarCore
