#pragma once

#include <TestSupport/RecordedRequest.h>
#include <TestSupport/StandInBackEnd.h>

#include <QByteArray>
#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QString>
#include <QUrl>

#include <chrono>
#include <memory>
#include <optional>
#include <vector>

class QWebSocket;

namespace TestSupport {

// The streaming speech service, played on 127.0.0.1: a StandInBackEnd whose port also takes WebSocket
// upgrades (so the capabilities route "/v1/capabilities" is served beside the socket). Every connection
// and every frame a client sends is recorded in order. The service follows a script: actions on
// connection and on each client text message of a given "type"; a test may also act on a connection
// directly. Actions send messages, close with a chosen code and reason, or drop the TCP connection
// without a close frame. Lives on the thread that creates it; the tests' event loop runs it.
class StandInSpeechService : public QObject {
    Q_OBJECT

public:
    struct Frame {
        bool binary = false;
        QByteArray payload;
        // A text frame's JSON object; empty for anything else.
        QJsonObject json() const;
        // A text frame's "type"; empty for anything else.
        QString type() const;
    };

    class Action {
    public:
        enum class Kind { sendText, sendBinary, close, drop };

        static Action send(const QJsonObject& message);
        static Action sendText(const QByteArray& text);
        static Action sendBinary(const QByteArray& bytes);
        static Action close(int code, const QString& reason = {});
        static Action drop();

        Kind kind() const { return m_kind; }
        const QByteArray& payload() const { return m_payload; }
        int closeCode() const { return m_closeCode; }
        const QString& closeReason() const { return m_closeReason; }

    private:
        Action(Kind kind, QByteArray payload = {}, int closeCode = 0, QString closeReason = {});
        Kind m_kind;
        QByteArray m_payload;
        int m_closeCode;
        QString m_closeReason;
    };

    // One client connection as the service saw it.
    struct Connection {
        RecordedRequest upgrade;
        QList<Frame> frames;
        // The client's close frame, when one came.
        std::optional<int> clientCloseCode;
        bool open = true;

        QList<Frame> framesOfType(const QString& type) const;
        QList<Frame> binaryFrames() const;
    };

    explicit StandInSpeechService(QObject* parent = nullptr);
    ~StandInSpeechService() override;

    // "http://127.0.0.1:<port>/api/internal/v1": the base address the streaming client is given.
    QUrl baseUrl() const { return m_backEnd.baseUrl(); }
    StandInBackEnd& backEnd() { return m_backEnd; }

    void onConnect(QList<Action> actions);
    // Runs on every client text message whose "type" is `messageType`.
    void on(const QString& messageType, QList<Action> actions);
    void clearScript();

    int connectionCount() const { return int(m_connections.size()); }
    const Connection& connection(int index) const;
    // The audio received, in bytes, over all connections.
    qsizetype audioBytesHeard() const;
    void perform(int connection, const Action& action);

    bool waitForConnections(int count, std::chrono::milliseconds limit = std::chrono::seconds(10));
    bool waitForFrames(int connection, const QString& type, int count = 1,
                       std::chrono::milliseconds limit = std::chrono::seconds(10));
    bool waitForClosed(int connection, std::chrono::milliseconds limit = std::chrono::seconds(10));

    // "session.ready" with the session id, the binary-audio flag, the capabilities and the model the
    // session runs on.
    static QJsonObject ready(const QString& sessionId, bool binaryAudio, const QStringList& capabilities = {},
                             const std::optional<QString>& model = std::nullopt);
    static QJsonObject message(const QString& type, const QJsonObject& members = {});

private:
    struct Live {
        Connection record;
        std::unique_ptr<QWebSocket> socket;
        bool closingByService = false;
    };

    void accept(std::unique_ptr<QWebSocket> socket);
    void received(int index, Frame frame);
    void run(int index, const QList<Action>& actions);

    StandInBackEnd m_backEnd;
    std::vector<std::unique_ptr<Live>> m_connections;
    QList<Action> m_onConnect;
    QHash<QString, QList<Action>> m_reactions;
};

} // namespace TestSupport
