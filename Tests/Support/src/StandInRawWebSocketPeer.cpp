#include <TestSupport/StandInRawWebSocketPeer.h>

#include <QCryptographicHash>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QtEndian>

#include <stdexcept>

namespace TestSupport {
namespace {

QByteArray headerValue(const QByteArray& head, const QByteArray& name) {
    for (const QByteArray& line : head.split('\n')) {
        const qsizetype colon = line.indexOf(':');
        if (colon > 0 && line.left(colon).trimmed().toLower() == name.toLower())
            return line.mid(colon + 1).trimmed();
    }
    return {};
}

} // namespace

int StandInRawWebSocketPeer::Connection::count(int opcode) const {
    int total = 0;
    for (const Frame& frame : frames) {
        if (frame.opcode == opcode)
            ++total;
    }
    return total;
}

StandInRawWebSocketPeer::StandInRawWebSocketPeer(QObject* parent)
    : QObject(parent)
    , m_server(std::make_unique<QTcpServer>()) {
    if (!m_server->listen(QHostAddress::LocalHost, 0))
        throw std::runtime_error("the raw WebSocket peer cannot listen on 127.0.0.1");
    QObject::connect(m_server.get(), &QTcpServer::newConnection, this, [this] {
        while (QTcpSocket* socket = m_server->nextPendingConnection()) {
            socket->setParent(this);
            auto live = std::make_unique<Live>();
            live->socket = socket;
            const int index = int(m_connections.size());
            m_connections.push_back(std::move(live));
            QObject::connect(socket, &QTcpSocket::readyRead, this, [this, index] { readable(index); });
            QObject::connect(socket, &QTcpSocket::disconnected, this,
                             [this, index] { m_connections.at(std::size_t(index))->record.open = false; });
        }
    });
}

StandInRawWebSocketPeer::~StandInRawWebSocketPeer() {
    for (const auto& live : m_connections) {
        if (live->socket) {
            live->socket->disconnect(this);
            live->socket->abort();
        }
    }
}

QUrl StandInRawWebSocketPeer::baseUrl() const {
    QUrl url;
    url.setScheme(QStringLiteral("http"));
    url.setHost(QStringLiteral("127.0.0.1"));
    url.setPort(m_server->serverPort());
    url.setPath(QStringLiteral("/api/internal/v1"));
    return url;
}

const StandInRawWebSocketPeer::Connection& StandInRawWebSocketPeer::connection(int index) const {
    if (index < 0 || index >= connectionCount())
        throw std::out_of_range("no such raw WebSocket connection");
    return m_connections.at(std::size_t(index))->record;
}

void StandInRawWebSocketPeer::sendText(int index, const QByteArray& text) {
    Live& live = *m_connections.at(std::size_t(index));
    if (!live.socket || !live.record.upgraded)
        return;
    // A server's frames are not masked.
    QByteArray frame;
    frame.append(char(0x81));
    if (text.size() < 126) {
        frame.append(char(text.size()));
    } else {
        frame.append(char(126));
        quint16 length = qToBigEndian(quint16(text.size()));
        frame.append(reinterpret_cast<const char*>(&length), 2);
    }
    frame.append(text);
    live.socket->write(frame);
}

bool StandInRawWebSocketPeer::waitForConnections(int count, std::chrono::milliseconds limit) {
    return QTest::qWaitFor([&] { return connectionCount() >= count; }, int(limit.count()));
}

bool StandInRawWebSocketPeer::waitForFrames(int index, int opcode, int count,
                                            std::chrono::milliseconds limit) {
    return QTest::qWaitFor(
        [&] { return index < connectionCount() && connection(index).count(opcode) >= count; },
        int(limit.count()));
}

void StandInRawWebSocketPeer::readable(int index) {
    Live& live = *m_connections.at(std::size_t(index));
    if (!live.socket)
        return;
    live.buffer.append(live.socket->readAll());
    if (!live.record.upgraded) {
        const qsizetype end = live.buffer.indexOf("\r\n\r\n");
        if (end < 0 || !live.record.upgradeRequest.isEmpty())
            return;
        live.record.upgradeRequest = live.buffer.left(end + 4);
        live.buffer.remove(0, end + 4);
        answerUpgrade(live);
    }
    if (live.record.upgraded)
        parseFrames(live);
}

void StandInRawWebSocketPeer::answerUpgrade(Live& live) {
    if (m_refusalStatus) {
        const QByteArray status = QByteArray::number(*m_refusalStatus);
        live.socket->write("HTTP/1.1 " + status + (*m_refusalStatus == 401 ? " Unauthorized" : " Forbidden") +
                           "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
        live.socket->disconnectFromHost();
        return;
    }
    const QByteArray key = headerValue(live.record.upgradeRequest, "Sec-WebSocket-Key");
    const QByteArray accept =
        QCryptographicHash::hash(key + "258EAFA5-E914-47DA-95CA-C5AB0DC85B11", QCryptographicHash::Sha1)
            .toBase64();
    live.socket->write("HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                       "Sec-WebSocket-Accept: " +
                       accept + "\r\n\r\n");
    live.record.upgraded = true;
}

void StandInRawWebSocketPeer::parseFrames(Live& live) {
    while (live.buffer.size() >= 2) {
        const auto* bytes = reinterpret_cast<const uchar*>(live.buffer.constData());
        const int opcode = bytes[0] & 0x0f;
        const bool masked = bytes[1] & 0x80;
        quint64 length = bytes[1] & 0x7f;
        qsizetype offset = 2;
        if (length == 126) {
            if (live.buffer.size() < 4)
                return;
            length = qFromBigEndian<quint16>(bytes + 2);
            offset = 4;
        } else if (length == 127) {
            if (live.buffer.size() < 10)
                return;
            length = qFromBigEndian<quint64>(bytes + 2);
            offset = 10;
        }
        const qsizetype maskOffset = offset;
        if (masked)
            offset += 4;
        if (quint64(live.buffer.size()) < quint64(offset) + length)
            return;
        QByteArray payload = live.buffer.mid(offset, qsizetype(length));
        if (masked) {
            for (qsizetype i = 0; i < payload.size(); ++i)
                payload[i] = char(payload[i] ^ bytes[maskOffset + (i % 4)]);
        }
        live.buffer.remove(0, offset + qsizetype(length));
        // Pings are recorded and never answered.
        live.record.frames.append(Frame{opcode, payload});
    }
}

} // namespace TestSupport
