#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QPair>
#include <QString>

#include <chrono>

namespace TestSupport {

// What the stand-in back end does with one request: an HTTP answer, or one of the ways a real service
// misbehaves (holding the request, dropping the connection, answering bytes that are not HTTP, cutting
// the body short). Any of them may come after a delay.
class StandInReply {
public:
    enum class Kind {
        respond,        // a complete HTTP answer
        hold,           // no answer until the back end releases it (then its route's handler answers)
        dropConnection, // the connection closes without an answer
        notHttp,        // bytes that are not an HTTP response, then the connection closes
        truncatedBody,  // the answer announces a longer body than it sends, then the connection closes
        streamed,       // status and headers at once, then the body in pieces (chunked), ended as asked
    };

    // One piece of a streamed body: its bytes, written after a pause.
    struct Piece {
        QByteArray bytes;
        std::chrono::milliseconds pauseBefore{0};
    };
    // How a streamed body ends once its pieces are written.
    enum class StreamEnd {
        complete, // the last chunk, the answer is whole
        cut,      // the connection closes in the middle of the body
        stall,    // nothing more, the connection stays open (until the client or the back end goes)
    };

    static StandInReply json(int status, const QJsonValue& body);
    static StandInReply bytes(int status, const QByteArray& body,
                              const QByteArray& contentType = QByteArrayLiteral("application/octet-stream"));
    static StandInReply empty(int status);
    // The services' common error envelope: {"error": {"code", "type", "message", ...extra}}.
    static StandInReply serviceError(int status, const QString& code, const QString& message,
                                     const QJsonObject& extra = {},
                                     const QString& type = QStringLiteral("api_error"));
    // Declared as JSON, but not JSON.
    static StandInReply garbageBody(int status = 200);
    static StandInReply notHttp();
    static StandInReply truncatedBody(int status, const QByteArray& body);
    static StandInReply dropConnection();
    // Held until released; never answered when the back end is destroyed first (a hang).
    static StandInReply hold();
    // A body written in pieces with chosen pauses (a trickle, a stall, a cut connection). Each piece goes
    // out as one chunk of a chunked answer, so the client sees its bytes arrive as written.
    static StandInReply
    streamed(int status, QList<Piece> pieces, StreamEnd end = StreamEnd::complete,
             const QByteArray& contentType = QByteArrayLiteral("application/octet-stream"));
    // `body` cut into pieces of `pieceSize` bytes, each after `pause`.
    static StandInReply
    trickle(int status, const QByteArray& body, qsizetype pieceSize, std::chrono::milliseconds pause,
            StreamEnd end = StreamEnd::complete,
            const QByteArray& contentType = QByteArrayLiteral("application/octet-stream"));

    StandInReply withHeader(const QByteArray& name, const QByteArray& value) const;
    StandInReply withDelay(std::chrono::milliseconds delay) const;

    Kind kind() const { return m_kind; }
    int status() const { return m_status; }
    const QByteArray& body() const { return m_body; }
    const QList<QPair<QByteArray, QByteArray>>& headers() const { return m_headers; }
    std::chrono::milliseconds delay() const { return m_delay; }
    bool hasHeader(const QByteArray& name) const;
    const QList<Piece>& pieces() const { return m_pieces; }
    StreamEnd streamEnd() const { return m_streamEnd; }

private:
    StandInReply(Kind kind, int status, QByteArray body, QByteArray contentType = {});

    Kind m_kind = Kind::respond;
    int m_status = 200;
    QByteArray m_body;
    QList<QPair<QByteArray, QByteArray>> m_headers;
    std::chrono::milliseconds m_delay{0};
    QList<Piece> m_pieces;
    StreamEnd m_streamEnd = StreamEnd::complete;
};

} // namespace TestSupport
