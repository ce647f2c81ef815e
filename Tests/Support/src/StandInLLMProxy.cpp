#include <TestSupport/StandInLLMProxy.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QUuid>

namespace TestSupport {

StandInLLMProxy::StandInLLMProxy(StandInBackEnd& backEnd) {
    for (const QByteArray& method : {QByteArrayLiteral("GET"), QByteArrayLiteral("HEAD")})
        backEnd.setHandler(method, healthRoute(), [this](const RecordedRequest&) {
            return StandInReply::json(m_healthStatus,
                                      QJsonObject{{QStringLiteral("status"), QStringLiteral("ok")}});
        });
    backEnd.setHandler(QByteArrayLiteral("GET"), capabilitiesRoute(), [this](const RecordedRequest&) {
        QJsonArray capabilities{QStringLiteral("orvo.chat")};
        if (m_minimalSupported)
            capabilities.append(QStringLiteral("orvo.response_detail.minimal"));
        return StandInReply::json(
            200, QJsonObject{{QStringLiteral("schema"), 1}, {QStringLiteral("capabilities"), capabilities}});
    });
    backEnd.setHandler(QByteArrayLiteral("POST"), chatRoute(),
                       [this](const RecordedRequest& request) { return chatAnswer(request); });
}

StandInReply StandInLLMProxy::chatAnswer(const RecordedRequest& request) const {
    if (!request.jsonBody().value(QStringLiteral("stream")).toBool())
        return StandInReply::json(200, completion(m_answerText));
    QList<QByteArray> pieces;
    const QStringList words = m_answerText.split(QLatin1Char(' '));
    for (qsizetype index = 0; index < words.size(); ++index)
        pieces.append(contentEvent(index == 0 ? words[index] : QLatin1Char(' ') + words[index]));
    pieces.append(event(QJsonObject{
        {QStringLiteral("choices"), QJsonArray{QJsonObject{{QStringLiteral("delta"), QJsonObject()},
                                                           {QStringLiteral("finish_reason"), "stop"}}}}}));
    pieces.append(doneEvent());
    return eventStream(pieces);
}

QJsonObject StandInLLMProxy::completion(const QString& text, const QString& finishReason) {
    const QJsonObject message{{QStringLiteral("role"), QStringLiteral("assistant")},
                              {QStringLiteral("content"), text}};
    return QJsonObject{
        {QStringLiteral("id"), QStringLiteral("chatcmpl-") + QUuid::createUuid().toString(QUuid::Id128)},
        {QStringLiteral("choices"), QJsonArray{QJsonObject{{QStringLiteral("index"), 0},
                                                           {QStringLiteral("message"), message},
                                                           {QStringLiteral("finish_reason"), finishReason}}}},
        {QStringLiteral("usage"), QJsonObject{{QStringLiteral("prompt_tokens"), 12},
                                              {QStringLiteral("completion_tokens"), 5},
                                              {QStringLiteral("total_tokens"), 17}}}};
}

QByteArray StandInLLMProxy::rawEvent(const QByteArray& data) {
    return QByteArrayLiteral("data: ") + data + QByteArrayLiteral("\n\n");
}

QByteArray StandInLLMProxy::event(const QJsonObject& payload) {
    return rawEvent(QJsonDocument(payload).toJson(QJsonDocument::Compact));
}

QByteArray StandInLLMProxy::contentEvent(const QString& text) {
    const QJsonObject choice{{QStringLiteral("index"), 0},
                             {QStringLiteral("delta"), QJsonObject{{QStringLiteral("content"), text}}}};
    return event(QJsonObject{{QStringLiteral("id"), QStringLiteral("chatcmpl-stream")},
                             {QStringLiteral("object"), QStringLiteral("chat.completion.chunk")},
                             {QStringLiteral("choices"), QJsonArray{choice}}});
}

StandInReply StandInLLMProxy::eventStream(const QList<QByteArray>& pieces, std::chrono::milliseconds pause,
                                          StandInReply::StreamEnd end) {
    QList<StandInReply::Piece> written;
    for (const QByteArray& piece : pieces)
        written.append({piece, pause});
    return StandInReply::streamed(200, written, end, QByteArrayLiteral("text/event-stream"));
}

} // namespace TestSupport
