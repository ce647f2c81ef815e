#pragma once

#include <QHostAddress>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUrl>
#include <QWebSocket>
#include <QWebSocketServer>

#include <memory>
#include <utility>
#include <vector>

// The speech service of the streaming benchmarks, on the loopback: answers "session.create" with a ready
// session that takes binary audio, swallows the audio and counts it, and notes the commits.
class LoopbackSpeechService {
public:
    LoopbackSpeechService()
        : m_server(QStringLiteral("bench"), QWebSocketServer::NonSecureMode) {
        m_server.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&m_server, &QWebSocketServer::newConnection, [this] {
            while (QWebSocket* socket = m_server.nextPendingConnection()) {
                ++connections;
                m_sockets.emplace_back(socket);
                QObject::connect(
                    socket, &QWebSocket::textMessageReceived, [this, socket](const QString& text) {
                        const QJsonValue type = QJsonDocument::fromJson(text.toUtf8()).object().value("type");
                        if (type == QLatin1String("audio.commit"))
                            ++commits;
                        if (type != QLatin1String("session.create"))
                            return;
                        socket->sendTextMessage(QStringLiteral(
                            R"({"type":"session.ready","session_id":"bench","binary_audio":true})"));
                    });
                auto heard = std::make_shared<bool>(false);
                QObject::connect(socket, &QWebSocket::binaryMessageReceived,
                                 [this, heard](const QByteArray& bytes) {
                                     receivedBytes += bytes.size();
                                     if (!std::exchange(*heard, true))
                                         ++connectionsWithAudio;
                                 });
            }
        });
    }
    QUrl baseUrl() const {
        return QUrl(QStringLiteral("http://127.0.0.1:%1/api/internal/v1").arg(m_server.serverPort()));
    }
    QUrl socketUrl() const { return QUrl(QStringLiteral("ws://127.0.0.1:%1/").arg(m_server.serverPort())); }
    // Sends a server message on the newest connection.
    void send(const QString& message) {
        m_sockets.back()->sendTextMessage(message);
        m_sockets.back()->flush();
    }

    int connections = 0;
    // Connections that received at least one audio message.
    int connectionsWithAudio = 0;
    qint64 receivedBytes = 0;
    int commits = 0;

private:
    QWebSocketServer m_server;
    std::vector<std::unique_ptr<QWebSocket>> m_sockets;
};
