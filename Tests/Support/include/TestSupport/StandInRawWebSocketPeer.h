#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QUrl>

#include <chrono>
#include <memory>
#include <optional>
#include <vector>

class QTcpServer;
class QTcpSocket;

namespace TestSupport {

// A WebSocket peer written on a bare QTcpServer (RFC 6455 by hand) for what a Qt server will not do: it
// refuses the upgrade with an HTTP status of its choice, or accepts it and then never answers a ping.
// Listens on 127.0.0.1; records each upgrade request and every frame a client sends.
class StandInRawWebSocketPeer : public QObject {
    Q_OBJECT

public:
    struct Frame {
        int opcode = 0; // 1 text, 2 binary, 8 close, 9 ping, 10 pong
        QByteArray payload;
    };
    struct Connection {
        QByteArray upgradeRequest; // the request head as received
        QList<Frame> frames;
        bool upgraded = false;
        bool open = true;

        int count(int opcode) const;
    };

    explicit StandInRawWebSocketPeer(QObject* parent = nullptr);
    ~StandInRawWebSocketPeer() override;

    // "http://127.0.0.1:<port>/api/internal/v1".
    QUrl baseUrl() const;

    // From now on every upgrade is answered with this status and an empty body, then the connection closes.
    void refuseUpgrades(int status) { m_refusalStatus = status; }

    int connectionCount() const { return int(m_connections.size()); }
    const Connection& connection(int index) const;
    // A text frame to the client of that connection.
    void sendText(int connection, const QByteArray& text);

    bool waitForConnections(int count, std::chrono::milliseconds limit = std::chrono::seconds(10));
    bool waitForFrames(int connection, int opcode, int count,
                       std::chrono::milliseconds limit = std::chrono::seconds(10));

private:
    struct Live {
        Connection record;
        QPointer<QTcpSocket> socket;
        QByteArray buffer;
    };

    void readable(int index);
    void answerUpgrade(Live& live);
    void parseFrames(Live& live);

    std::unique_ptr<QTcpServer> m_server;
    std::vector<std::unique_ptr<Live>> m_connections;
    std::optional<int> m_refusalStatus;
};

} // namespace TestSupport
