#pragma once

#include <TestSupport/StandInBackEnd.h>
#include <TestSupport/StandInReply.h>

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QString>

#include <chrono>

namespace TestSupport {

// The LLM proxy, played on a stand-in back end (one per base: accelerated, normal): GET and HEAD "/health",
// the capabilities route and chat completions, answered as one JSON document or, for a request with
// "stream": true, as server-sent events. Tests script single answers with the back end's queue; the
// builders below make the bodies, down to the byte.
class StandInLLMProxy {
public:
    static QString chatRoute() { return QStringLiteral("llm-proxy/v1/chat/completions"); }
    static QString capabilitiesRoute() { return QStringLiteral("llm-proxy/v1/capabilities"); }
    static QString healthRoute() { return QStringLiteral("health"); }

    explicit StandInLLMProxy(StandInBackEnd& backEnd);

    void setHealthStatus(int status) { m_healthStatus = status; }
    // Whether the capabilities route lists the minimal response detail.
    void setMinimalResponseDetailSupported(bool supported) { m_minimalSupported = supported; }
    // What the default chat answer says, whole or streamed word by word.
    void setAnswerText(const QString& text) { m_answerText = text; }

    // {"id", "choices": [{"message": {"role", "content"}, "finish_reason"}], "usage"}.
    static QJsonObject completion(const QString& text, const QString& finishReason = QStringLiteral("stop"));
    // "data: " + the compact JSON + two line feeds.
    static QByteArray event(const QJsonObject& payload);
    static QByteArray rawEvent(const QByteArray& data);
    // One event whose delta carries this text.
    static QByteArray contentEvent(const QString& text);
    static QByteArray doneEvent() { return rawEvent(QByteArrayLiteral("[DONE]")); }
    // An event stream written piece by piece, each after `pause`.
    static StandInReply eventStream(const QList<QByteArray>& pieces,
                                    std::chrono::milliseconds pause = std::chrono::milliseconds(0),
                                    StandInReply::StreamEnd end = StandInReply::StreamEnd::complete);

private:
    StandInReply chatAnswer(const RecordedRequest& request) const;

    int m_healthStatus = 200;
    bool m_minimalSupported = true;
    QString m_answerText = QStringLiteral("Hello from the proxy");
};

} // namespace TestSupport
