#include <TestSupport/StandInReply.h>

#include <QJsonArray>
#include <QJsonDocument>

#include <algorithm>
#include <utility>

namespace TestSupport {

StandInReply::StandInReply(Kind kind, int status, QByteArray body, QByteArray contentType)
    : m_kind(kind)
    , m_status(status)
    , m_body(std::move(body)) {
    if (!contentType.isEmpty())
        m_headers.append({QByteArrayLiteral("Content-Type"), contentType});
}

StandInReply StandInReply::json(int status, const QJsonValue& body) {
    const QJsonDocument document =
        body.isArray() ? QJsonDocument(body.toArray()) : QJsonDocument(body.toObject());
    return StandInReply(Kind::respond, status, document.toJson(QJsonDocument::Compact),
                        QByteArrayLiteral("application/json"));
}

StandInReply StandInReply::bytes(int status, const QByteArray& body, const QByteArray& contentType) {
    return StandInReply(Kind::respond, status, body, contentType);
}

StandInReply StandInReply::empty(int status) {
    return StandInReply(Kind::respond, status, {});
}

StandInReply StandInReply::serviceError(int status, const QString& code, const QString& message,
                                        const QJsonObject& extra, const QString& type) {
    QJsonObject error = extra;
    error.insert(QStringLiteral("code"), code);
    error.insert(QStringLiteral("type"), type);
    error.insert(QStringLiteral("message"), message);
    return json(status, QJsonObject{{QStringLiteral("error"), error}});
}

StandInReply StandInReply::garbageBody(int status) {
    return StandInReply(Kind::respond, status, QByteArrayLiteral("\x01<html>not json{\"\xff\xfe"),
                        QByteArrayLiteral("application/json"));
}

StandInReply StandInReply::notHttp() {
    return StandInReply(Kind::notHttp, 0, QByteArrayLiteral("SSH-2.0-definitely-not-http\r\n\x00\x01\x02"));
}

StandInReply StandInReply::truncatedBody(int status, const QByteArray& body) {
    return StandInReply(Kind::truncatedBody, status, body, QByteArrayLiteral("application/json"));
}

StandInReply StandInReply::dropConnection() {
    return StandInReply(Kind::dropConnection, 0, {});
}

StandInReply StandInReply::hold() {
    return StandInReply(Kind::hold, 0, {});
}

StandInReply StandInReply::streamed(int status, QList<Piece> pieces, StreamEnd end,
                                    const QByteArray& contentType) {
    StandInReply reply(Kind::streamed, status, {}, contentType);
    reply.m_pieces = std::move(pieces);
    reply.m_streamEnd = end;
    return reply;
}

StandInReply StandInReply::trickle(int status, const QByteArray& body, qsizetype pieceSize,
                                   std::chrono::milliseconds pause, StreamEnd end,
                                   const QByteArray& contentType) {
    QList<Piece> pieces;
    for (qsizetype at = 0; at < body.size(); at += std::max<qsizetype>(1, pieceSize))
        pieces.append({body.mid(at, std::max<qsizetype>(1, pieceSize)), pause});
    return streamed(status, std::move(pieces), end, contentType);
}

StandInReply StandInReply::withHeader(const QByteArray& name, const QByteArray& value) const {
    StandInReply copy = *this;
    copy.m_headers.removeIf(
        [&](const auto& header) { return header.first.compare(name, Qt::CaseInsensitive) == 0; });
    copy.m_headers.append({name, value});
    return copy;
}

StandInReply StandInReply::withDelay(std::chrono::milliseconds delay) const {
    StandInReply copy = *this;
    copy.m_delay = delay;
    return copy;
}

bool StandInReply::hasHeader(const QByteArray& name) const {
    for (const auto& header : m_headers) {
        if (header.first.compare(name, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

} // namespace TestSupport
